// The live figures: what the reader takes from the kernel's tables, and how often.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/clock.hpp"
#include "core/sysinfo.hpp"

namespace {

namespace fs = std::filesystem;

// A folder standing in for /proc, whose figures a test rewrites between samples.
class FakeProc : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("quor-sysinfo-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "proc");
        write(0, 0, 16000000, 4000000, 90.5, 0.5);
        core::SystemInfo::set_proc_root_for_tests(root_.native());
    }
    void TearDown() override {
        core::SystemInfo::set_proc_root_for_tests("");
        fs::remove_all(root_);
    }

    // Two processors, their busy and idle ticks split evenly; memory in KiB.
    void write(std::uint64_t busy, std::uint64_t idle, std::uint64_t total_kib, std::uint64_t available_kib, double uptime,
               double load) {
        auto line = [](const char* name, std::uint64_t b, std::uint64_t i) {
            return std::string(name) + " " + std::to_string(b) + " 0 0 " + std::to_string(i) + " 0 0 0 0 0 0\n";
        };
        std::ofstream(root_ / "proc" / "stat") << line("cpu", busy, idle) << line("cpu0", busy / 2, idle / 2)
                                                << line("cpu1", busy / 2, idle / 2) << "intr 1 2 3\n";
        std::ofstream(root_ / "proc" / "meminfo") << "MemTotal:       " << total_kib << " kB\nMemFree:  1 kB\nMemAvailable:   "
                                                   << available_kib << " kB\n";
        std::ofstream(root_ / "proc" / "uptime") << uptime << " 100.0\n";
        std::ofstream(root_ / "proc" / "loadavg") << load << " 0.1 0.1 1/100 42\n";
    }

    fs::path root_;
};

TEST_F(FakeProc, PollsASecondApartEachGetTheirOwnSample) {
    core::SystemInfo info;
    info.refresh();
    EXPECT_EQ(info.cores(), 2u);
    EXPECT_EQ(info.total_memory(), 16000000ull * 1024);
    EXPECT_EQ(info.available_memory(), 4000000ull * 1024);
    EXPECT_EQ(info.uptime_seconds(), 90u);
    EXPECT_DOUBLE_EQ(info.load(), 0.5);

    write(300, 100, 16000000, 2000000, 91.7, 1.25);
    core::advance_clock_for_tests(std::chrono::seconds(1));
    info.refresh();
    EXPECT_FLOAT_EQ(info.cpu(), 75.0f);  // 300 busy of 400 ticks since the last sample
    EXPECT_EQ(info.available_memory(), 2000000ull * 1024);
    EXPECT_EQ(info.uptime_seconds(), 91u);
    EXPECT_DOUBLE_EQ(info.load(), 1.25);
}

TEST_F(FakeProc, ABurstOfRequestsSharesOneSample) {
    core::SystemInfo info;
    info.refresh();
    write(300, 100, 16000000, 2000000, 91.7, 1.25);
    core::advance_clock_for_tests(std::chrono::milliseconds(100));
    info.refresh();
    EXPECT_EQ(info.available_memory(), 4000000ull * 1024) << "a sample a tenth of a second old is still fresh";
    EXPECT_EQ(info.uptime_seconds(), 90u);

    // The processor share then covers the whole time since the sample the burst shared.
    core::advance_clock_for_tests(std::chrono::milliseconds(200));
    info.refresh();
    EXPECT_FLOAT_EQ(info.cpu(), 75.0f);
    EXPECT_EQ(info.available_memory(), 2000000ull * 1024);
}

}  // namespace
