/*
 * Runs the browser engine as a child with fork and execve and talks to it over two pipes that
 * appear as the child's descriptors 3 (commands in) and 4 (messages out), each message ending in a
 * NUL byte. Start builds the environment and argument arrays before forking, so the child only
 * rearranges descriptors and execs. Send writes a whole record; Read hands out complete records
 * from a buffer and polls for more bytes until its deadline. Stop closes both pipe ends, waits for
 * the child and kills its process group; the destructor calls it with a 2 s grace.
 */
#include "browser/DevToolsPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

class CPosixDevToolsPipe : public IDevToolsPipe {
  public:
    ~CPosixDevToolsPipe() override { Stop(2000); }

    bool Start(const std::string& strExe, const std::vector<std::string>& vecArgs,
               const std::vector<std::string>& vecEnv, const std::string& strLogFile, std::string& strError) override
    {
        // The child's environment, made before the fork (only plain calls after it).
        std::vector<std::string> vecAll;
        for (char** pp = environ; pp && *pp; ++pp) {
            const std::string strVar = *pp;
            // The name keeps its '=', so "PATH=/bin" gives "PATH=" and is replaced by a vecEnv
            // entry "PATH=..." but not by "PATHX=...".
            const std::string strName = strVar.substr(0, strVar.find('=') + 1);
            bool bReplaced = false;
            for (const std::string& e : vecEnv)
                bReplaced = bReplaced || e.rfind(strName, 0) == 0;
            if (!bReplaced)
                vecAll.push_back(strVar);
        }
        // The replacements follow the inherited variables that survived.
        vecAll.insert(vecAll.end(), vecEnv.begin(), vecEnv.end());
        std::vector<char*> envp;
        // envp points into vecAll's strings, which stay alive until execve in the child has used
        // them.
        for (std::string& e : vecAll)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
        // Both pipes close on exec; the child's ends survive only as the copies made on 3 and 4,
        // because dup2 clears that flag on its target.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
            strError = std::string("no pipe for the browser engine: ") + std::strerror(errno);
            CloseAll(toChild, fromChild);
            return false;
        }
        // A log that cannot be opened is tolerated: the child's output then goes to /dev/null.
        const int nLog = open(strLogFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<char*> argv;
        // execve takes char* arrays; the strings are not changed through them.
        argv.push_back(const_cast<char*>(strExe.c_str()));
        for (const std::string& s : vecArgs)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            strError = std::string("the browser engine could not start: ") + std::strerror(errno);
            CloseAll(toChild, fromChild);
            if (nLog >= 0)
                close(nLog);
            return false;
        }
        if (pid == 0) {
            // Its own process group: a Ctrl-C in the terminal is the program's to handle (it stops
            // the run), never the engine's; and the whole group can be ended at once.
            setpgid(0, 0);
            signal(SIGINT, SIG_IGN);
            const int nNull = open("/dev/null", O_RDWR);
            dup2(nNull, 0);
            dup2(nLog >= 0 ? nLog : nNull, 1);
            dup2(nLog >= 0 ? nLog : nNull, 2);
            // Descriptors 3 and 4 by the protocol's rule; moved out of the way first.
            const int nIn = fcntl(toChild[0], F_DUPFD, 10), nOut = fcntl(fromChild[1], F_DUPFD, 10);
            dup2(nIn, 3);
            dup2(nOut, 4);
            execve(strExe.c_str(), argv.data(), envp.data());
            // Reached only when execve fails; _exit skips the parent's exit handlers and stdio
            // buffers, and the parent later sees a closed pipe.
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        if (nLog >= 0)
            close(nLog);
        m_nWrite = toChild[1];
        m_nRead = fromChild[0];
        m_nPid = pid;
        // Process-wide: ignoring SIGPIPE makes write return an error instead of ending the
        // program.
        signal(SIGPIPE, SIG_IGN); // a gone engine is a failed write, not the end of the program
        return true;
    }

    bool Send(const std::string& strMessage) override
    {
        if (m_nWrite < 0)
            return false;
        std::string strOut = strMessage;
        // The NUL ends the record, so a message must not contain one itself; the JSON from Command
        // escapes control characters.
        strOut.push_back('\0');
        size_t nDone = 0;
        while (nDone < strOut.size()) {
            const ssize_t n = write(m_nWrite, strOut.data() + nDone, strOut.size() - nDone);
            // An interrupted write is retried; zero or any other error means the engine's read end
            // is gone.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            nDone += static_cast<size_t>(n);
        }
        return true;
    }

    ERead Read(int nTimeoutMs, std::string& strMessage) override
    {
        // A negative timeout counts as zero: buffered messages are still returned, but no waiting
        // is done.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(nTimeoutMs, 0));
        for (;;) {
            // Several records from one read come out one per call, before any poll; a partial
            // record stays buffered until its NUL arrives.
            if (const size_t nEnd = m_strBuf.find('\0'); nEnd != std::string::npos) {
                strMessage.assign(m_strBuf, 0, nEnd);
                m_strBuf.erase(0, nEnd + 1);
                return ERead::Message;
            }
            // After end of file, complete records still in the buffer are returned first; only
            // then does Read report Closed.
            if (m_nRead < 0)
                return ERead::Closed;
            const auto nLeft =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (nLeft < 0)
                return ERead::Timeout;
            pollfd p{m_nRead, POLLIN, 0};
            const int nPoll = poll(&p, 1, static_cast<int>(nLeft));
            if (nPoll < 0 && errno == EINTR)
                continue;
            // The poll timed out with no bytes, so Read reports a timeout.
            if (nPoll == 0)
                return ERead::Timeout;
            char buf[65536];
            const ssize_t n = read(m_nRead, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // End of file or a read error closes the read end; the loop goes round to drain the
            // buffer and then report Closed.
            if (n <= 0) {
                close(m_nRead);
                m_nRead = -1;
                continue;
            }
            m_strBuf.append(buf, static_cast<size_t>(n));
        }
    }

    int Pid() const override { return m_nPid; }

    void Stop(int nGraceMs) override
    {
        if (m_nWrite >= 0)
            close(m_nWrite);
        if (m_nRead >= 0)
            close(m_nRead);
        m_nWrite = m_nRead = -1;
        // A pid of 0 means never started or already stopped, so calling Stop again after the
        // destructor's first call is harmless.
        if (m_nPid <= 0)
            return;
        // Closing the pipe asks the engine to end; past the grace, end its group by force.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(nGraceMs);
        // WNOHANG returns 0 while the child still runs; it is checked every 10 ms until the grace
        // runs out.
        while (waitpid(m_nPid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                // The negative pid targets the group the child made with setpgid; the child itself
                // is killed too and then reaped with a blocking wait.
                kill(-m_nPid, SIGKILL);
                kill(m_nPid, SIGKILL);
                waitpid(m_nPid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Also after a clean exit: any member of the engine's group still running is killed.
        kill(-m_nPid, SIGKILL); // helpers the engine left behind
        m_nPid = 0;
    }

  private:
    static void CloseAll(int a[2], int b[2])
    {
        for (int fd : {a[0], a[1], b[0], b[1]})
            if (fd >= 0)
                close(fd);
    }

    int m_nWrite = -1, m_nRead = -1;
    pid_t m_nPid = 0;
    std::string m_strBuf;
};

} // namespace

std::unique_ptr<IDevToolsPipe> MakeDevToolsPipe()
{
    return std::make_unique<CPosixDevToolsPipe>();
}
