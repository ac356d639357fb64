// What a fresh OpenSSL client context costs here. libcurl builds one for every TLS connection and
// frees it when the connection closes, so every https attempt pays it on top of the handshake,
// resumed session or not. Compare with the https and http figures of window_run_bench.
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <thread>
#include <vector>

namespace {

void newClientContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    benchmark::DoNotOptimize(context);
    SSL_CTX_free(context);
}

void BM_ClientContext(benchmark::State& state) {
    for (auto _ : state)
        newClientContext();
}
BENCHMARK(BM_ClientContext);

// In a pass the connections come 10 ms apart, with painting and networking in between, so the
// context's tables are no longer in the processor's caches: here they are pushed out first.
void BM_ClientContextColdCaches(benchmark::State& state) {
    std::vector<std::byte> evictor(64 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < evictor.size(); i += 64)
            evictor[i] = std::byte(i);
        benchmark::ClobberMemory();
        state.ResumeTiming();
        newClientContext();
    }
}
BENCHMARK(BM_ClientContextColdCaches);

// As a worker pays it: in a thread of its own, whose first use of OpenSSL also sets up the
// thread's random generators and whose end frees them. The bare thread is the baseline.
void BM_ClientContextInFreshThread(benchmark::State& state) {
    for (auto _ : state)
        std::thread(newClientContext).join();
}
BENCHMARK(BM_ClientContextInFreshThread)->MeasureProcessCPUTime()->UseRealTime();

void BM_FreshThread(benchmark::State& state) {
    for (auto _ : state)
        std::thread([] {}).join();
}
BENCHMARK(BM_FreshThread)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
