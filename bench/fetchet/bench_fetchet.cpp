// Fetchet against `curl -o` on a 200 MB download from a local server, and on a one-byte file
// (start-up and exit, and for Fetchet its window). The two programs take turns, the one going
// first changing each round, so that a slow spell of a busy machine hits both alike; each
// side's median is printed, and the ratio of the medians of the large download.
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
constexpr int kRounds = 17;

struct Contender {
    std::vector<std::string> argv;
    std::string output;
    std::vector<double> seconds;
};

// One timed run; false when the program failed or left a file of the wrong size.
bool run(Contender &contender, size_t size) {
    std::filesystem::remove(contender.output);
    auto start = std::chrono::steady_clock::now();
    platform::ProcessOutput result;
    int spawned = platform::run_process(contender.argv, nullptr, &result);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code error;
    if (spawned != 0 || result.exit_code != 0 ||
        std::filesystem::file_size(contender.output, error) != size) {
        std::fprintf(stderr, "%s failed: %s\n", contender.argv[0].c_str(), result.err.c_str());
        return false;
    }
    contender.seconds.push_back(seconds);
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs both contenders kRounds times each, alternating; false when a run failed.
bool race(Contender &curl, Contender &fetchet, size_t size) {
    for (int round = 0; round < kRounds; ++round) {
        Contender &first = round % 2 ? fetchet : curl;
        Contender &second = round % 2 ? curl : fetchet;
        if (!run(first, size) || !run(second, size)) return false;
    }
    return true;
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
    auto contenders = [&](const char *path) {
        std::string curl_file = folder + "/curl.bin", fetchet_file = folder + "/fetchet.bin";
        return std::pair<Contender, Contender>{
            {{"curl", "-s", "-o", curl_file, server.url(path)}, curl_file, {}},
            {{argv[1], "-a", "-o" + fetchet_file, server.url(path)}, fetchet_file, {}}};
    };
    auto [curl_big, fetchet_big] = contenders("/big.bin");
    auto [curl_one, fetchet_one] = contenders("/one.bin");
    bool ran = race(curl_big, fetchet_big, kBlock * kBlocks) && race(curl_one, fetchet_one, 1);
    std::filesystem::remove_all(folder);
    if (!ran) return 1;
    double fetchet_seconds = median(fetchet_big.seconds), curl_seconds = median(curl_big.seconds);
    std::printf(
        "fetchet: 200 MB local download, median of %d: %.3f s, curl -o %.3f s, ratio %.2f\n",
        kRounds, fetchet_seconds, curl_seconds, fetchet_seconds / curl_seconds);
    double fetchet_one_seconds = median(fetchet_one.seconds),
           curl_one_seconds = median(curl_one.seconds);
    std::printf("fetchet: a one-byte download, median of %d: %.3f s, curl -o %.3f s, %.1f times "
                "curl (target: at most 3)\n",
                kRounds, fetchet_one_seconds, curl_one_seconds,
                fetchet_one_seconds / curl_one_seconds);
    return 0;
}
