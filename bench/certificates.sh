# Sourced by the bench scripts: make_certificates makes, in $workdir, a throw-away CA (ca.pem) and
# a server certificate for localhost and 127.0.0.1 signed by it (server.pem, server.key), the same
# kind the tests make.
make_certificates() {
    local key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${key[@]}" -keyout "$workdir/ca.key" -out "$workdir/ca.pem" -days 2 \
        -subj "/CN=Ravelmont Bench CA" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req "${key[@]}" -keyout "$workdir/server.key" -out "$workdir/server.csr" -subj "/CN=localhost" 2>/dev/null
    echo "subjectAltName=DNS:localhost,IP:127.0.0.1" >"$workdir/server.ext"
    openssl x509 -req -in "$workdir/server.csr" -CA "$workdir/ca.pem" -CAkey "$workdir/ca.key" -CAcreateserial \
        -days 2 -extfile "$workdir/server.ext" -out "$workdir/server.pem" 2>/dev/null
}
