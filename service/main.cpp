// The demo verification service: see --help for its options and rules.
#include "AnswerPlan.h"
#include "Answers.h"
#include "GrowingThreadPool.h"
#include "KeyBook.h"
#include "Log.h"
#include "Options.h"
#include "Refusals.h"
#include "RequestPath.h"
#include "StopSignal.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <thread>

namespace {

// Thousands of request threads: a small stack each keeps them cheap.
constexpr size_t requestThreadStack = 256 * 1024;

// One line per request: method, path with the key masked, and the headers clients are told to send.
void logRequest(const httplib::Request& request) {
    const auto header = [&](const char* name) {
        return request.has_header(name) ? request.get_header_value(name) : std::string("-");
    };
    LogLine(request.method + " " + MaskedPath(request.path) + " Content-Type: " + header("Content-Type") +
            " Pragma: " + header("Pragma"));
}

void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::unique_ptr<httplib::Server> makeServer(const ServiceOptions& options) {
    if (options.tlsCert.empty())
        return std::make_unique<httplib::Server>();
    return std::make_unique<httplib::SSLServer>([&options](SSL_CTX& context) {
        return SSL_CTX_use_certificate_chain_file(&context, options.tlsCert.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&context, options.tlsKey.c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_set_min_proto_version(&context, options.tls13Only ? TLS1_3_VERSION : TLS1_2_VERSION) == 1;
    });
}

// A refused request is answered at once: a limiter turns requests away before any work.
void refuse(const Refusal& refusal, httplib::Response& response) {
    response.status = refusal.status;
    if (refusal.retryAfterSeconds >= 0)
        response.set_header("Retry-After", std::to_string(refusal.retryAfterSeconds));
    response.set_content("{\"Error\":\"" + std::string(refusal.status == 429 ? "TooManyRequests" : "Unavailable") +
                             "\"}",
                         "application/json");
    LogLine("refused: " + std::to_string(refusal.status));
}

void answerRequest(const CheckRequest& check, const httplib::Request& request, httplib::Response& response,
                   const ServiceOptions& options, KeyBook& keys, AnswerPlan& plan, Refusals& refusals,
                   StopSignal& stopSignal) {
    const std::string& key = check.key;
    const std::string& address = check.address;
    if (address != "TokenInfo") {
        if (const std::optional<Refusal> refusal = refusals.decide()) {
            refuse(*refusal, response);
            return;
        }
    }
    if (options.latencyMs > 0 && !stopSignal.wait(std::chrono::milliseconds(options.latencyMs)))
        return;
    if (!keys.knows(key)) {
        // The quota request reads the answer's text; a verification gets a status error as well.
        response.status = address == "TokenInfo" ? 200 : 401;
        response.set_content("{\"Error\":\"InvalidToken\"}", "application/json");
        return;
    }
    if (address == "TokenInfo") {
        response.set_content("{\"Quota\":" + std::to_string(keys.quota(key)) + ",\"Key\":" + JsonString(MaskKey(key)) +
                                 "}",
                             "application/json");
        return;
    }
    keys.useOne(key);
    const Answer answer = plan.decide(address);
    // Logged so that a run against a fault mix can tell how many faults it met.
    if (IsFault(answer))
        LogLine(std::string("fault: ") + AnswerName(answer));
    WriteAnswer(answer, address, request, response, stopSignal, options);
}

// Every request is logged, and one of the wire form is answered, before the library's routing:
// its route patterns run a recursive matcher that overruns a request thread's small stack on a
// long key. Anything else finds no route and gets a 404.
void serveRequests(httplib::Server& server, const ServiceOptions& options, KeyBook& keys, AnswerPlan& plan,
                   Refusals& refusals, StopSignal& stopSignal) {
    server.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
        logRequest(request);
        // The segments are split as sent and decoded one by one, so an encoded "/" in a key
        // stays in the key.
        const std::string sentPath = request.target.substr(0, request.target.find('?'));
        std::optional<CheckRequest> check = ParseCheckPath(sentPath);
        if (check) {
            check->key = httplib::detail::decode_url(check->key, false);
            check->address = httplib::detail::decode_url(check->address, false);
        }
        if (request.method != "GET" || !check)
            return httplib::Server::HandlerResponse::Unhandled;
        answerRequest(*check, request, response, options, keys, plan, refusals, stopSignal);
        return httplib::Server::HandlerResponse::Handled;
    });
}

} // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    const std::optional<ServiceOptions> parsed = ParseOptions(argc, argv, exitCode);
    if (!parsed)
        return exitCode;
    const ServiceOptions& options = *parsed;

    // SIGINT and SIGTERM are taken by one thread of ours; every other thread inherits the block.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    raiseOpenFileLimit();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, requestThreadStack);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);

    std::unique_ptr<httplib::Server> server = makeServer(options);
    if (!server->is_valid()) {
        std::fprintf(stderr, "Cannot use the TLS certificate %s or key %s\n", options.tlsCert.c_str(),
                     options.tlsKey.c_str());
        return 1;
    }
    KeyBook keys(options.keys);
    AnswerPlan plan(options.faultMixSeed);
    Refusals refusals(options);
    StopSignal stopSignal;
    serveRequests(*server, options, keys, plan, refusals, stopSignal);
    // Hundreds of TLS handshakes at once can queue for longer than the library's 5 s default.
    server->set_read_timeout(std::chrono::seconds(30));
    // Clients keep their connections for the whole run: no limit on the requests of one. The
    // library awaits a connection's first request as long as the later ones, so a connection that
    // carries one request still waits for it.
    const bool keepAlive = options.keepAliveSeconds > 0;
    server->set_keep_alive_max_count(keepAlive ? std::numeric_limits<size_t>::max() : 1);
    server->set_keep_alive_timeout(keepAlive ? options.keepAliveSeconds : 30);
    // An answer goes out in several writes; on a kept connection Nagle's rule would hold the later
    // ones until the client's delayed acknowledgement, some 40 ms a request.
    server->set_tcp_nodelay(true);
    const int threads = options.threads;
    server->new_task_queue = [threads] { return new GrowingThreadPool(size_t(threads)); };

    // The library listens with a backlog of 5; a burst of thousands of connects needs more, and
    // listening again on the same socket raises it.
    std::atomic<int> listener = -1;
    server->set_socket_options([&listener](int fd) {
        httplib::default_socket_options(fd);
        listener = fd;
    });
    const int port = options.port == 0 ? server->bind_to_any_port(options.bind)
                                       : (server->bind_to_port(options.bind, options.port) ? options.port : -1);
    if (port <= 0) {
        std::fprintf(stderr, "Cannot listen on %s:%d\n", options.bind.c_str(), options.port);
        return 1;
    }
    ::listen(listener, SOMAXCONN);
    std::printf("listening on %s:%d\n", options.bind.c_str(), port);
    std::fflush(stdout);

    std::thread signalWaiter([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        stopSignal.stop();
        server->stop();
    });
    server->listen_after_bind();
    // listen_after_bind also returns on its own failure: make sure the waiter can end.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    return 0;
}
