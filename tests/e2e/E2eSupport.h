// Running the substitute photo service and albumora-cli as real processes for the end-to-end
// tests. Everything is bounded in time: a process that does not end is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// How often what occurs in text.
inline int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// The --json lines of out that are events of the given kind, in order.
inline std::vector<nlohmann::json> JsonEventLines(const std::string& out, const std::string& event)
{
    std::vector<nlohmann::json> v;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        auto j = nlohmann::json::parse(out.substr(start, end - start), nullptr, false);
        if (j.is_object() && j.value("event", "") == event)
            v.push_back(j);
    }
    return v;
}

// The environment of a child: ours, minus every proxy setting, plus the given ones.
inline std::vector<std::string> ChildEnv(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        std::string name = s.substr(0, s.find('='));
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("proxy") != std::string::npos || extra.count(name))
            continue;
        env.push_back(s);
    }
    for (const auto& [k, v] : extra)
        env.push_back(k + "=" + v);
    return env;
}

inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& outFile, const std::string& errFile, int* pStdoutPipe = nullptr,
                   const std::string& inFile = "/dev/null", const std::string& cwd = "")
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int fds[2] = {-1, -1};
    if (pStdoutPipe) {
        if (::pipe(fds) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 0, inFile.c_str(), O_RDONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pStdoutPipe) {
        ::close(fds[1]);
        *pStdoutPipe = fds[0];
    }
    return pid;
}

// Exit status, or -1 when the process had to be killed after the limit.
inline int WaitExit(pid_t pid, std::chrono::seconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// A temporary folder, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/albumora-e2e-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The photo service on a free loopback port.
class Service {
  public:
    explicit Service(const std::vector<std::string>& flags)
    {
        std::vector<std::string> args{ALBUMORA_PYTHON, ALBUMORA_SERVICE, "--port", "0"};
        args.insert(args.end(), flags.begin(), flags.end());
        int fd = -1;
        m_pid = Spawn(args, ChildEnv({}), "", (m_dir.path / "service.err").string(), &fd);
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_pid > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                char buf[256];
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                line.append(buf, static_cast<size_t>(n));
            }
        }
        ::close(fd);
        auto p = line.find("LISTENING 127.0.0.1:");
        if (p != std::string::npos)
            m_port = std::atoi(line.c_str() + p + 20);
    }
    ~Service()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            WaitExit(m_pid, std::chrono::seconds(10));
        }
    }
    int Port() const { return m_port; }
    std::string Proxy() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // An admin answer (JSON text or bytes); "" when it failed.
    std::string Admin(const std::string& pathAndQuery) const
    {
        httplib::Client cli("127.0.0.1", m_port);
        cli.set_read_timeout(30, 0);
        auto res = cli.Get(("/__admin/" + pathAndQuery).c_str());
        return res && res->status == 200 ? res->body : std::string();
    }

  private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// Every value of "key" in a JSON text, in order (strings unescaped for \" \\ \/; scalars raw).
inline std::vector<std::string> JsonValues(const std::string& json, const std::string& key)
{
    std::vector<std::string> out;
    const std::string mark = "\"" + key + "\":";
    for (size_t p = json.find(mark); p != std::string::npos; p = json.find(mark, p + 1)) {
        size_t i = p + mark.size();
        while (i < json.size() && json[i] == ' ')
            ++i;
        std::string v;
        if (i < json.size() && json[i] == '"') {
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                if (json[i] == '\\' && i + 1 < json.size())
                    ++i;
                v += json[i];
            }
        } else {
            while (i < json.size() && json[i] != ',' && json[i] != '\n' && json[i] != '}')
                v += json[i++];
        }
        out.push_back(v);
    }
    return out;
}

// The saved pictures of an album folder by their number in the job ("12) caption.jpg" -> 12).
inline std::map<int, std::string> SavedByNumber(const fs::path& album)
{
    std::map<int, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(album, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && !name.empty() && std::isdigit(static_cast<unsigned char>(name[0])))
            files[std::atoi(name.c_str())] = ReadFile(e.path());
    }
    return files;
}

inline std::string UrlEncode(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// One run of albumora-cli in a settings folder of its own that points the adapter at the
// service through the proxy, in English unless env says otherwise.
struct CliRun {
    int nExit = -1;
    std::string strOut, strErr;
};

class Cli {
  public:
    explicit Cli(const Service& svc) : m_svc(svc)
    {
        std::ofstream(m_settings.path / "下载器扩展设置.ini")
            << "[Instagram]\n站点根地址=http://www.instagram.com\n";
    }
    const fs::path& Settings() const { return m_settings.path; }
    // Extra environment of the runs (LANG, HOME, ...); LC_ALL and LC_MESSAGES are cleared.
    std::map<std::string, std::string> env{{"LANG", "C.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
    bool bSettingsDir = true; // pass --settings-dir Settings()
    std::string strStdin = "/dev/null";
    std::string strCwd;               // working folder of the runs; "" = ours
    std::vector<std::string> wrapper; // a command the program runs under (e.g. setpriv ...)
    fs::path Out() const { return m_settings.path / "out"; }

    pid_t Start(std::vector<std::string> args,
                const std::string& address = "http://www.instagram.com/sample_user/")
    {
        std::vector<std::string> argv = wrapper;
        argv.push_back(ALBUMORA_CLI);
        if (bSettingsDir) {
            argv.push_back("--settings-dir");
            argv.push_back(m_settings.path.string());
        }
        bool bOutput = false;
        for (const auto& a : args)
            bOutput |= a == "-o" || a.starts_with("--output");
        if (!bOutput) {
            argv.push_back("-o");
            argv.push_back(Out().string());
        }
        argv.insert(argv.end(), args.begin(), args.end());
        if (!address.empty())
            argv.push_back(address);
        std::map<std::string, std::string> extra = env;
        extra.emplace("http_proxy", m_svc.Proxy());
        // An https address (the default web root) must not leave the machine either.
        extra.emplace("https_proxy", m_svc.Proxy());
        return Spawn(argv, ChildEnv(extra), (m_settings.path / "cli.out").string(),
                     (m_settings.path / "cli.err").string(), nullptr, strStdin, strCwd);
    }
    // Waits, bounded, until a started run's standard output holds strText; true when it does.
    bool WaitForOutput(const std::string& strText,
                       std::chrono::seconds limit = std::chrono::seconds(60)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (ReadFile(m_settings.path / "cli.out").find(strText) != std::string::npos)
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    CliRun Finish(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        CliRun r;
        r.nExit = pid > 0 ? WaitExit(pid, limit) : -1;
        r.strOut = ReadFile(m_settings.path / "cli.out");
        r.strErr = ReadFile(m_settings.path / "cli.err");
        return r;
    }
    CliRun Run(std::vector<std::string> args,
               const std::string& address = "http://www.instagram.com/sample_user/")
    {
        return Finish(Start(std::move(args), address));
    }

  private:
    const Service& m_svc;
    TempDir m_settings;
};

// The files of an album folder equal, in order and byte for byte, the files the service says
// the kind must yield (nothing of the distractors, every carousel child once).
inline void ExpectExactlyTheFiles(const fs::path& album, const nlohmann::json& files, int nPort)
{
    const auto saved = SavedByNumber(album);
    ASSERT_EQ(saved.size(), files.size()) << album;
    httplib::Client web("127.0.0.1", nPort);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string url = files[i].value("url", "");
        const auto want = web.Get(url.substr(url.find("/v/")));
        ASSERT_TRUE(want && want->status == 200) << url;
        auto it = saved.find(static_cast<int>(i) + 1);
        ASSERT_NE(it, saved.end()) << i;
        EXPECT_TRUE(it->second == want->body) << "file " << i + 1 << " differs from " << url;
    }
}

} // namespace e2e
