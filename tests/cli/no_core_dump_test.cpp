// Both programs, started the way a user with core dumps allowed starts them (`ulimit -c unlimited`),
// make themselves undumpable at once: their core file size limit is 0, their /proc entries belong
// to root (the kernel's mark of a process that is not dumpable), and a crash leaves no core file.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// Starts the program in the folder as the user nobody, core dumps allowed; its standard input is
// the read end of a pipe that the test holds open, so that a program reading a list waits there.
pid_t startAsNobody(const QString& folder, std::vector<std::string> arguments, int input) {
    const QByteArray cwd = QFile::encodeName(folder);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string home = "HOME=" + cwd.toStdString();
    char* environment[] = {const_cast<char*>("QT_QPA_PLATFORM=offscreen"), const_cast<char*>(home.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        const int null = open("/dev/null", O_WRONLY);
        if (chdir(cwd.constData()) != 0 || setrlimit(RLIMIT_CORE, &unlimited) != 0 || dup2(input, 0) < 0 ||
            dup2(null, 1) < 0 || dup2(null, 2) < 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(127);
        execve(argv[0], argv.data(), environment);
        _exit(127);
    }
    return pid;
}

// The soft core file size limit of the process, as the system shows it; empty when not found.
QByteArray coreLimit(pid_t pid) {
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            return line.mid(26).simplified().split(' ').value(0);
    return {};
}

struct Program {
    const char* name;
    QString path;
    std::vector<std::string> arguments;
};

TEST(NoCoreDump, BothProgramsAreUndumpableFromTheStartAndACrashLeavesNoCore) {
    if (geteuid() != 0)
        GTEST_SKIP() << "starting the programs as another user needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The window keeps its settings beside itself: a copy in the folder keeps them there.
    const QString window = dir.filePath(QStringLiteral("Tessaline"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RAVELMONT_WINDOW_PATH), window));
    // The build folder may be closed to other users (a checkout under a private temporary folder).
    const QString verifier = dir.filePath(QStringLiteral("ravelmont-verify"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RAVELMONT_VERIFY_PATH), verifier));
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const Program programs[] = {
        {"window", window, {}},
        {"ravelmont-verify", verifier, {"--no-check", "--url", "http://127.0.0.1:9", "--quiet", "-"}},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        std::vector<std::string> arguments = program.arguments;
        arguments.insert(arguments.begin(), QFile::encodeName(program.path).toStdString());
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        const pid_t pid = startAsNobody(dir.path(), arguments, input[0]);
        close(input[0]);
        ASSERT_GT(pid, 0);

        // Started with no limit, the program sets it after the dumpable flag: once 0 shows, both hold.
        const QString exe = QStringLiteral("/proc/%1/exe").arg(pid);
        const auto started = [&] { return QFile::symLinkTarget(exe) == QFileInfo(program.path).canonicalFilePath(); };
        const QDeadlineTimer deadline(20000);
        while (!(started() && coreLimit(pid) == "0") && !deadline.hasExpired())
            QThread::msleep(10);
        ASSERT_TRUE(started());
        EXPECT_EQ(coreLimit(pid), "0");
        struct stat entry {};
        ASSERT_EQ(stat(QStringLiteral("/proc/%1/status").arg(pid).toLocal8Bit().constData(), &entry), 0);
        EXPECT_EQ(entry.st_uid, 0u) << "a dumpable process's entries belong to its own user";

        kill(pid, SIGSEGV);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(input[1]);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        EXPECT_FALSE(WCOREDUMP(status));
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("core*")}, QDir::Files), QStringList());
    }
}

} // namespace
