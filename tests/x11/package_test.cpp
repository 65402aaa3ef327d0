// The Debian package, end to end: made by CPack, twice, from the package
// tree that the build made with Debian's build flags (scripts/package.sh),
// to prove it the same each time; checked by lintian; installed with dpkg
// into a scratch root whose package database is a copy of this machine's
// (so its dependencies must be met by what is installed here); run from
// there in Xvfb; and removed again. And the install into a home folder
// without a package, the same way: installed as the README says, run, and
// undone by its own list, leaving the folder as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_process.h"
#include "display/display_internal.h"
#include "xvfb.h"
#include "xwindow.h"

// Runs a shell command line; returns its exit status and, in *output, what
// it wrote to standard output and error.
static int RunCommand(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static bool IsFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

static std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/scatter-package-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        root = work + "/root";
    }

    void TearDown() override
    {
        if (pid > 0)
            Xvfb_KillProcess(pid);
        Xvfb_Stop(&server);
        if (!work.empty())
            RunCommand("rm -rf '" + work + "'");
    }

    // Runs the installed `binary` in a new Xvfb: its 640 by 480 window
    // shows points, and the close message ends it with status 0.
    void RunsAndCloses(const std::string& binary)
    {
        ASSERT_TRUE(Xvfb_Start(&server, 1024, 768)) << "Xvfb did not start";
        const char* argv[] = {binary.c_str(), nullptr};
        const char* environment[] = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", nullptr};
        pid = Xvfb_Spawn(server, argv, environment);
        ASSERT_GT(pid, 0);
        const unsigned long window = XWin_Find(server, "Untitled", DemoStateWaitMs);
        ASSERT_NE(window, 0ul) << "no window titled Untitled";
        const bool drawn = Test_WaitFor(
            [&] {
                int x, y, w, h;
                XShot shot;
                if (!XWin_Geometry(server, window, &x, &y, &w, &h) || w != 640 || h != 480 ||
                    !XWin_Grab(server, window, &shot))
                    return false;
                for (uint32_t pixel : shot.pixels) {
                    if (pixel != 0)
                        return true;
                }
                return false;
            },
            DemoStateWaitMs, 50);
        EXPECT_TRUE(drawn) << "no 640 by 480 picture with points on it";
        ASSERT_TRUE(XWin_SendDelete(server, window));
        int status = 0;
        ASSERT_TRUE(Xvfb_WaitProcess(pid, DemoExitWaitMs, &status)) << "still running after the window was closed";
        pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        Xvfb_Stop(&server);
    }

    // The path of the one package in FOLDER, or "" when there is not
    // exactly one.
    static std::string PackageIn(const std::string& folder)
    {
        std::string found;
        if (RunCommand("ls '" + folder + "'/scatter_*.deb", &found) != 0 ||
            found.find('\n') != found.size() - 1)
            return "";
        found.pop_back();
        return found;
    }

    std::string work;
    std::string root;
    XvfbServer server;
    pid_t pid = -1;
};

TEST_F(PackageTest, BuildsInstallsRunsAndUninstalls)
{
    ASSERT_TRUE(IsFile(PackageIn(SCATTER_PACKAGE_TREE))) << "no package in " SCATTER_PACKAGE_TREE;

    // Made twice from the package tree, seconds apart: the same bytes. The
    // dependencies come from the libraries this machine resolves, not from
    // a library path the tests run with (scripts/test-sdl-compat.sh).
    std::string output;
    std::string made[2];
    for (int i = 0; i < 2; ++i) {
        if (i == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // another second on every clock
        const std::string folder = work + "/out" + std::to_string(i);
        ASSERT_EQ(RunCommand("env -u LD_LIBRARY_PATH cpack --config '" SCATTER_PACKAGE_TREE
                             "/CPackConfig.cmake' -B '" + folder + "'",
                             &output),
                  0)
            << output;
        made[i] = PackageIn(folder);
        ASSERT_TRUE(IsFile(made[i])) << output;
    }
    const std::string& deb = made[0];
    EXPECT_TRUE(ReadFile(made[0]) == ReadFile(made[1])) << made[0] << " and " << made[1] << " differ";

    // The libraries the program needs, by their package names.
    std::string depends;
    ASSERT_EQ(RunCommand("dpkg-deb -f '" + deb + "' Depends", &depends), 0) << depends;
    for (const char* package : {"libsdl1.2debian", "libsdl-ttf2.0-0", "libx11-6", "libx11-xcb1", "libxcb1"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " missing from: " << depends;
    std::string section;
    ASSERT_EQ(RunCommand("dpkg-deb -f '" + deb + "' Section", &section), 0) << section;
    EXPECT_EQ(section, "games\n");

    // lintian: no errors nor warnings, and none of its hardening tags (the
    // stack protector, fortified functions, relocations bound at start),
    // which it reports at info level.
    ASSERT_EQ(RunCommand("command -v lintian"), 0) << "lintian is not installed (scripts/setup.sh installs it)";
    const int lintianStatus = RunCommand("lintian --fail-on error,warning --display-level '>=info' '" + deb + "'", &output);
    EXPECT_EQ(lintianStatus, 0) << output;
    EXPECT_EQ(output.find("hardening-"), std::string::npos) << output;

    // Installed into the scratch root against this machine's package list.
    ASSERT_EQ(RunCommand("mkdir -p '" + root + "/var/lib/dpkg/info' '" + root + "/var/lib/dpkg/updates' && cp " +
                         "/var/lib/dpkg/status '" + root + "/var/lib/dpkg/status'"),
              0);
    ASSERT_EQ(RunCommand("dpkg --root='" + root + "' -i '" + deb + "'", &output), 0) << output;
    // Debian keeps games and amusements in /usr/games, their manuals in
    // section 6 and their menu entries under Game.
    const std::string binary = root + "/usr/games/scatter";
    ASSERT_TRUE(IsFile(binary));
    EXPECT_EQ(access(binary.c_str(), X_OK), 0);
    const std::string entry = ReadFile(root + "/usr/share/applications/scatter.desktop");
    EXPECT_NE(entry.find("\nExec=scatter\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=scatter\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nCategories=Game;Amusement;\n"), std::string::npos) << entry;
    EXPECT_TRUE(IsFile(root + "/usr/share/man/man6/scatter.6.gz"));
    EXPECT_EQ(RunCommand("zcat '" + root + "/usr/share/man/man6/scatter.6.gz' | grep -q '^.TH SCATTER 6'"), 0);

    // The menu icon at 32 pixels is the window's own icon: the built-in
    // bitmap's 32 by 32 palette pixels (stored bottom row first).
    const std::string icons = root + "/usr/share/icons/hicolor/";
    const std::string icon = icons + "32x32/apps/scatter.png";
    ASSERT_TRUE(IsFile(icon));
    std::string rgb;
    ASSERT_EQ(RunCommand("convert '" + icon + "' -depth 8 rgb:-", &rgb), 0);
    ASSERT_EQ(rgb.size(), 32u * 32u * 3u);
    int differences = 0;
    const uint8_t* palette = IconBitmap + 54;
    const uint8_t* pixels = IconBitmap + 54 + 1024;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t* entry4 = palette + 4 * pixels[(31 - y) * 32 + x];  // blue, green, red, 0
            const unsigned char* got = reinterpret_cast<const unsigned char*>(rgb.data()) + (y * 32 + x) * 3;
            differences += got[0] != entry4[2] || got[1] != entry4[1] || got[2] != entry4[0];
        }
    EXPECT_EQ(differences, 0);
    // The larger sizes a desktop asks for, each drawn at its size, in the
    // sixteen colours only.
    for (int size : {48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::string file = icons + name + "/apps/scatter.png";
        ASSERT_TRUE(IsFile(file)) << file;
        std::string shape;  // "WIDTHxHEIGHT COLOURS"
        ASSERT_EQ(RunCommand("identify -format '%wx%h %k' '" + file + "'", &shape), 0) << shape;
        const size_t blank = shape.find(' ');
        ASSERT_NE(blank, std::string::npos) << shape;
        EXPECT_EQ(shape.substr(0, blank), name) << file;
        const int colours = atoi(shape.c_str() + blank);
        EXPECT_TRUE(colours > 8 && colours <= 16) << file << ": " << shape;
    }

    // The installed program opens its window and draws.
    RunsAndCloses(binary);
    if (HasFatalFailure())
        return;

    // Removed again: nothing of it is left.
    ASSERT_EQ(RunCommand("dpkg --root='" + root + "' -r scatter", &output), 0) << output;
    EXPECT_FALSE(IsFile(binary));
    EXPECT_FALSE(IsFile(icon));
    EXPECT_FALSE(IsFile(icons + "256x256/apps/scatter.png"));
    EXPECT_NE(RunCommand("dpkg --root='" + root + "' -s scatter | grep -q '^Status: install ok installed'"), 0);
}

// Every file and folder under `folder`, as paths relative to it, sorted.
static std::vector<std::string> FolderContents(const std::string& folder)
{
    std::vector<std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        contents.push_back(entry.path().lexically_relative(folder).string());
    std::sort(contents.begin(), contents.end());
    return contents;
}

// Into a home folder that already holds a menu entry of another program,
// with PATH not naming the home's program folder: the install says that it
// must be on PATH, strips the program (1.4 MB with its debug information,
// about 120 KB without), puts the manual where man finds it once PATH names
// that folder, and the program runs. Installed twice, as after an update,
// and undone by its own list, the home holds exactly what it held before:
// the other program's entry and its folders, and no folder of ours.
TEST_F(PackageTest, HomeInstallRunsAndUndoesWithoutATrace)
{
    const std::string home = work + "/home";
    const std::string prefix = home + "/.local";
    ASSERT_EQ(RunCommand("mkdir -p '" + prefix + "/share/applications' && touch '" + prefix +
                         "/share/applications/other.desktop'"),
              0);
    const std::vector<std::string> before = FolderContents(home);

    const std::string install = "env PATH=/usr/bin:/bin cmake --install '" SCATTER_BUILD_DIR "' --prefix '" + prefix +
                                "' --strip";
    std::string output;
    ASSERT_EQ(RunCommand(install, &output), 0) << output;
    EXPECT_NE(output.find("scatter: " + prefix + "/bin is not on PATH"), std::string::npos) << output;

    const std::string binary = prefix + "/bin/scatter";
    ASSERT_TRUE(IsFile(binary));
    std::string sections;
    ASSERT_EQ(RunCommand("readelf -S --wide '" + binary + "'", &sections), 0) << sections;
    EXPECT_EQ(sections.find(".debug_"), std::string::npos) << "not stripped: " << sections;
    EXPECT_EQ(sections.find(".symtab"), std::string::npos) << "not stripped: " << sections;
    // man-db finds a manual beside a program folder on PATH.
    if (RunCommand("command -v man") == 0) {
        std::string page;
        EXPECT_EQ(RunCommand("env -u MANPATH HOME='" + home + "' PATH='" + prefix + "/bin:/usr/bin:/bin' man -w 6 scatter",
                             &page),
                  0)
            << page;
        EXPECT_EQ(page, prefix + "/share/man/man6/scatter.6.gz\n");
    }
    RunsAndCloses(binary);
    if (HasFatalFailure())
        return;

    ASSERT_EQ(RunCommand(install, &output), 0) << output;
    ASSERT_EQ(RunCommand("xargs -d '\\n' rm -df -- < '" + prefix + "/share/scatter/install_manifest.txt'", &output), 0)
        << output;
    EXPECT_EQ(FolderContents(home), before);
}
