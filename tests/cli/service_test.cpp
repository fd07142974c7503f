// --watch as a systemd service, against the real program: readiness once the list is loaded
// and the console listens, watchdog pings from the monitor's thread at half the watchdog's
// interval and none while a check is held up, and syslog priorities on lines bound for the
// journal only.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <regex>

#include "child_process.h"
#include "cli/journal_stream.h"
#include "cli/service_notify.h"
#include "cli_fixture.h"
#include "support/http_test_client.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

#ifdef KM_MONITOR_BINARY
constexpr const char* kProgram = KM_MONITOR_BINARY;
#else
constexpr const char* kProgram = nullptr;
#endif

// The service manager's end of $NOTIFY_SOCKET: a datagram socket in the abstract namespace
// that notes when the kernel took each message in, whatever the test's thread was doing.
class NotifySocket {
  public:
    struct Message {
        std::string text;
        SystemClock::time_point at;
    };

    NotifySocket() {
        static int count = 0;
        name_ = "km-notify-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A leading NUL names an abstract socket; the name has no terminating NUL.
        memcpy(address.sun_path + 1, name_.data(), name_.size());
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
        const int on = 1;
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                 setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) == 0;
    }
    ~NotifySocket() {
        if (fd_ >= 0) close(fd_);
    }

    bool bound() const { return bound_; }
    std::string env() const { return "NOTIFY_SOCKET=@" + name_; }

    // Takes messages until one holds `text` or `limit` has passed; that message.
    std::optional<Message> wait_for(std::string_view text, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (size_t seen = 0;;) {
            for (; seen < messages_.size(); ++seen) {
                if (messages_[seen].text.find(text) != std::string::npos) return messages_[seen];
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return std::nullopt;
            receive(left);
        }
    }
    // Takes messages until `until` (by the system clock).
    void take_until(SystemClock::time_point until) {
        for (auto now = SystemClock::now(); now < until; now = SystemClock::now())
            receive(std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + 1ms);
    }
    // Arrival times of the messages that are exactly `text`, from `from` to `to`.
    std::vector<SystemClock::time_point> times_of(std::string_view text,
                                                  SystemClock::time_point from,
                                                  SystemClock::time_point to) const {
        std::vector<SystemClock::time_point> times;
        for (const Message& m : messages_) {
            if (m.text == text && m.at >= from && m.at < to) times.push_back(m.at);
        }
        return times;
    }
    const std::vector<Message>& messages() const { return messages_; }

  private:
    // Waits up to `limit` for one message.
    void receive(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return;
        char buffer[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
        iovec io{buffer, sizeof buffer};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd_, &header, MSG_DONTWAIT);
        if (n < 0) return;
        Message m{std::string(buffer, static_cast<size_t>(n)), SystemClock::now()};
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                timeval tv{};
                memcpy(&tv, CMSG_DATA(c), sizeof tv);
                m.at = SystemClock::time_point(std::chrono::seconds(tv.tv_sec) +
                                               std::chrono::microseconds(tv.tv_usec));
            }
        }
        messages_.push_back(std::move(m));
    }

    std::string name_;
    int fd_ = -1;
    bool bound_ = false;
    std::vector<Message> messages_;
};

class ServiceTest : public test::CliFixture {
  protected:
    void SetUp() override {
        if (kProgram == nullptr) GTEST_SKIP() << "the program is not built (KM_BUILD_APP off)";
        CliFixture::SetUp();
    }
    std::unique_ptr<test::ChildProcess> start(const std::vector<std::string>& args,
                                              std::vector<std::string> env,
                                              const char* stdout_file = nullptr) {
        std::vector<std::string> argv{kProgram, "--data-dir", dir().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::vector<std::string> market = market_env();
        env.insert(env.end(), market.begin(), market.end());
        // Nothing of a manager this test process may itself run under.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WATCHDOG_PID",
                                 "NOTIFY_SOCKET", "WATCHDOG_USEC", "JOURNAL_STREAM"}) {
            bool set = false;
            for (const std::string& e : env)
                set |= e.rfind(std::string(name) + "=", 0) == 0;
            if (!set) env.emplace_back(name);
        }
        auto child = std::make_unique<test::ChildProcess>(argv, env, stdout_file);
        EXPECT_TRUE(child->started());
        return child;
    }
};

// The longest gap between consecutive times, and the shortest.
std::pair<std::chrono::milliseconds, std::chrono::milliseconds> gaps(
    const std::vector<SystemClock::time_point>& times) {
    std::chrono::milliseconds longest{0}, shortest{std::chrono::hours(1)};
    for (size_t i = 1; i < times.size(); ++i) {
        const auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]);
        longest = std::max(longest, gap);
        shortest = std::min(shortest, gap);
    }
    return {longest, shortest};
}

TEST_F(ServiceTest, ReadyOnceTheConsoleListensThenWatchdogPingsAtHalfItsInterval) {
    NotifySocket manager;
    ASSERT_TRUE(manager.bound());
    write_rows({{"纯棉T恤", "130", "8"}, {"保温杯", "120", "7"}, {"水杯", "110", "6"}});
    const auto child = start({"--watch", "--interval", "1", "--serve", "127.0.0.1:0"},
                             {manager.env(), "WATCHDOG_USEC=400000"});
    const auto ready = manager.wait_for("READY=1", 20s);
    ASSERT_TRUE(ready) << child->out() << child->err();
    EXPECT_NE(ready->text.find("STATUS=开始监视 " + dir().string() + " 的 3 行"), std::string::npos)
        << ready->text;
    // By then the console's address is out and it answers.
    ASSERT_TRUE(child->wait_for_output("网页控制台：", 1s)) << child->out();
    std::smatch url;
    ASSERT_TRUE(std::regex_search(child->out(), url, std::regex("网页控制台：(\\S+)")));
    EXPECT_NE(test::http_call({"GET", url[1].str()}).status, 0);

    // Two seconds of the first pass: three rows with their pauses between them.
    const SystemClock::time_point from = ready->at;
    const SystemClock::time_point to = from + 2s;
    manager.take_until(to + 100ms);
    const auto pings = manager.times_of("WATCHDOG=1", from, to);
    const auto [longest, shortest] = gaps(pings);
    // Every 200 ms: ten in two seconds, never so late that a 400 ms watchdog would fire, and
    // never more often than the pace.
    EXPECT_GE(pings.size(), 7u);
    EXPECT_LE(pings.size(), 11u);
    EXPECT_LT(longest, 400ms);
    EXPECT_GE(shortest, 150ms);

    child->signal(SIGTERM);
    EXPECT_TRUE(manager.wait_for("STOPPING=1", 10s));
    EXPECT_EQ(child->wait_exit(10s), 0) << child->err();
}

TEST_F(ServiceTest, NoWatchdogPingWhileACheckIsHeldUp) {
    NotifySocket manager;
    ASSERT_TRUE(manager.bound());
    // The second row's item page never answers: its check holds the monitor for the probe's
    // whole time-out (15 s), far beyond the two seconds looked at.
    write_rows({{"纯棉T恤", "130", "8"}, {"保温杯", "silent", "7"}});
    const auto child =
        start({"--watch", "--interval", "1"}, {manager.env(), "WATCHDOG_USEC=400000"});
    const auto ready = manager.wait_for("READY=1", 20s);
    ASSERT_TRUE(ready) << child->out() << child->err();
    // The socket is read meanwhile, as a service manager reads it: its queue holds only a
    // few datagrams, and a full one would hold up the program's pings and its monitor too.
    bool asked = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         !asked && std::chrono::steady_clock::now() < deadline;) {
        manager.take_until(SystemClock::now() + 20ms);
        asked = wait_for_request("id=silent", 1ms);
    }
    ASSERT_TRUE(asked);
    // The request is out: whatever the monitor sent before it has arrived by now.
    const SystemClock::time_point held = SystemClock::now() + 50ms;
    manager.take_until(held + 2s);
    // The first row's pause was paced as ever; the held-up check gave no sign of life.
    EXPECT_GE(manager.times_of("WATCHDOG=1", ready->at - 1s, held).size(), 3u);
    EXPECT_EQ(manager.times_of("WATCHDOG=1", held, held + 2s).size(), 0u);

    // A stop still ends the run at once, the request aborted.
    child->signal(SIGTERM);
    EXPECT_TRUE(manager.wait_for("STOPPING=1", 5s));
    EXPECT_EQ(child->wait_exit(10s), 0) << child->err();
}

TEST(WatchdogPingPeriod, IsHalfTheManagersInterval) {
    struct FakeManager final : ServiceNotifier {
        void notify(const std::string&) override {}
        std::chrono::microseconds watchdog_interval() override { return interval; }
        std::chrono::microseconds interval{0};
    };
    const struct {
        std::chrono::microseconds interval;
        std::chrono::milliseconds period;
    } cases[] = {
        {0us, 0ms},         // no watchdog: no pings
        {400000us, 200ms},  // WATCHDOG_USEC=400000
        {300s, 150s},       // WatchdogSec=5min
        {1001us, 1ms},      // rounded down, never late
        {1us, 1ms},         // a watchdog shorter than the clock still gets every chance
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval.count());
        FakeManager manager;
        manager.interval = c.interval;
        EXPECT_EQ(watchdog_ping_period(manager), c.period);
    }
}

TEST(JournalStream, NamesTheStreamByDeviceAndInode) {
    const struct {
        const char* value;
        bool names;
    } cases[] = {
        {"2049:131", true},   {"2049:132", false},  {"2048:131", false},   {nullptr, false},
        {"", false},          {"2049", false},      {":131", false},       {"2049:", false},
        {"2049:131x", false}, {"x2049:131", false}, {"2049:131:7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        EXPECT_EQ(names_journal_stream(c.value, 2049, 131), c.names);
    }
}

// The watch's output file, and the value of $JOURNAL_STREAM that names it.
std::string stream_of(const std::filesystem::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ServiceTest, WatchLinesCarryPrioritiesOnlyWhenTheyGoToTheJournal) {
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00 ";
    const std::string started = "开始监视 " + dir().string() + " 的 3 行，每轮间隔 1 分钟";
    const struct {
        const char* name;
        bool history_blocked;
        std::vector<std::string> lines;    // "<N>text" as the journal takes them
        std::vector<std::string> notices;  // the same for notices, which come from the history's
                                           // thread at any point of the run
    } runs[] = {
        {"a pass with an alert and a failed row",
         false,
         {"<5>" + started, "<4>提醒 coupon_gone 120 保温杯：优惠券失效",
          "<4>第 1 轮：检测 3 行，失败 1 行", "<5>正在停止",
          "<5>已停止：列表文件已保存，检测历史已写入"},
         {}},
        {"a history that cannot be written",
         true,
         {"<5>" + started, "<4>提醒 coupon_gone 120 保温杯：优惠券失效",
          "<4>第 1 轮：检测 3 行，失败 1 行", "<5>正在停止", "<3>HISTORY",
          "<3>已停止：列表文件已保存，检测历史未能全部写入"},
         {"<4>通知：HISTORY"}},
    };
    for (const auto& r : runs) {
        for (const bool journal : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (journal ? ", journal" : ", a file"));
            std::filesystem::remove_all(history_file_path(dir()));
            if (r.history_blocked) block_history();
            write_rows({{"纯棉T恤", "130", "8"}, {"保温杯", "120", "gone"}, {"水杯", "bad", "6"}});
            const std::filesystem::path output = dir() / "watch.out";
            const std::filesystem::path other = dir() / "other.out";
            std::ofstream(output).flush();
            std::ofstream(other).flush();
            // A file that is not the journal is named when the lines go elsewhere: only the
            // named stream takes the prefixes.
            const std::string named = stream_of(journal ? output : other);
            const auto child =
                start({"--watch", "--interval", "1"}, {"JOURNAL_STREAM=" + named}, output.c_str());
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (read_all(output).find("第 1 轮：") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(50ms);
            }
            child->signal(SIGTERM);
            ASSERT_EQ(child->wait_exit(20s), r.history_blocked ? 1 : 0) << child->err();

            std::vector<std::string> lines, notices;
            const std::string out = read_all(output);
            const std::regex line("(<\\d>)?" + stamp + "(.*)");
            for (size_t at = 0; at < out.size();) {
                const size_t end = out.find('\n', at);
                std::smatch m;
                const std::string l = out.substr(at, end - at);
                ASSERT_TRUE(std::regex_match(l, m, line)) << l;
                // The history's own wording is not this test's: only where it shows.
                const std::string text = m[2].str();
                const bool notice = text.rfind("通知：", 0) == 0;
                const bool history = text.find("history.sqlite3") != std::string::npos &&
                                     text.rfind("已停止", 0) != 0;
                (notice ? notices : lines)
                    .push_back(m[1].str() + (notice ? "通知：" : "") +
                               (history ? "HISTORY" : text));
                at = end + 1;
            }
            std::vector<std::string> expected = r.lines;
            std::vector<std::string> expected_notices = r.notices;
            if (!journal) {
                for (std::vector<std::string>* v : {&expected, &expected_notices}) {
                    for (std::string& l : *v)
                        l.erase(0, 3);
                }
            }
            EXPECT_EQ(lines, expected);
            EXPECT_EQ(notices, expected_notices);
        }
    }
}

TEST_F(ServiceTest, MessagesBoundForTheJournalAreErrors) {
    env_.err_to_journal = true;
    const std::string missing = (dir() / "missing").string();
    const test::CliRun r = run({"--data-dir", missing, "--watch"}, false);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, "<3>korvane-monitor: 数据目录“" + missing + "”不存在\n");
    env_.err_to_journal = false;
    EXPECT_EQ(run({"--data-dir", missing, "--watch"}, false).err,
              "korvane-monitor: 数据目录“" + missing + "”不存在\n");
}

}  // namespace
}  // namespace korvane
