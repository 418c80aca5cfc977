// Fetchet against `curl -o` on a 200 MB download from a local server: each side's best of
// three runs, and the ratio of the two; also each side's time for a one-byte file (start-up,
// and for Fetchet its window, which it makes while the transfer runs).
#include "platform/process.h"
#include "tests/fetchet/test_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr size_t kBlocks = 200;
constexpr int kRuns = 3;

double best_seconds(const std::vector<std::string> &argv, const std::string &output, size_t size) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        std::filesystem::remove(output);
        auto start = std::chrono::steady_clock::now();
        platform::ProcessOutput result;
        int spawned = platform::run_process(argv, nullptr, &result);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::error_code error;
        if (spawned != 0 || result.exit_code != 0 ||
            std::filesystem::file_size(output, error) != size) {
            std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), result.err.c_str());
            return -1;
        }
        best = std::min(best, seconds);
    }
    std::filesystem::remove(output);
    return best;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_fetchet FETCHET\n");
        return 2;
    }
    setenv("TARNEL_TEST_MSGBOX", "ok", 1);
    std::string block(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i)
        block[i] = char(i * 131 >> 3);
    TestServer server(std::vector<Route>{{.path = "/big.bin", .body = block, .repeat = kBlocks},
                                         {.path = "/one.bin", .body = "x"}});
    std::string folder = std::filesystem::temp_directory_path() / "tarnel-bench-fetchet";
    std::filesystem::create_directories(folder);
    auto curl = [&](const char *path, size_t size) {
        return best_seconds({"curl", "-s", "-o", folder + "/curl.bin", server.url(path)},
                            folder + "/curl.bin", size);
    };
    auto fetchet = [&](const char *path, size_t size) {
        return best_seconds({argv[1], "-a", "-o" + folder + "/fetchet.bin", server.url(path)},
                            folder + "/fetchet.bin", size);
    };
    double curl_big = curl("/big.bin", kBlock * kBlocks), curl_one = curl("/one.bin", 1);
    double fetchet_big = fetchet("/big.bin", kBlock * kBlocks),
           fetchet_one = fetchet("/one.bin", 1);
    std::filesystem::remove_all(folder);
    if (curl_big <= 0 || curl_one <= 0 || fetchet_big <= 0 || fetchet_one <= 0) return 1;
    std::printf("fetchet: 200 MB local download %.3f s, curl -o %.3f s, ratio %.2f\n", fetchet_big,
                curl_big, fetchet_big / curl_big);
    std::printf("fetchet: a one-byte download %.3f s, curl -o %.3f s\n", fetchet_one, curl_one);
    return 0;
}
