// Two copies of the real kolvex (two games) changing the same stores at once: the registry store
// and a save file in the shared data folder. Each reads, changes and writes the whole file; every
// change of both must be in the file at the end. A writer in another pid namespace keeps its
// temporary while kolvex writes beside it.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "save/save_format.h"
#include "tests/support/test_support.h"
#include "tools/lib/command_table.h"
#include "tools/lib/expr_assembler.h"
#include "tools/lib/kx_writers.h"
#include "tools/lib/script_builder.h"

namespace {

constexpr uint16_t kVar = 1000;
constexpr int kDeletes = 60;    // registry keys each game deletes
constexpr int kSaves = 30;      // save records each game writes, one save at a time

std::string RegKey(int nGame, int i) { return "Software\\Kx\\g" + std::to_string(nGame) + "k" + std::to_string(i); }

// A game that deletes its own registry keys one by one (function 33: the value, then its key),
// then saves records DNO base+1 .. base+kSaves into "shared.sd", each save a read-merge-write of
// the file, then idles. Its saves go to the user's data folder (kxsfs.dat slot 21 = 1).
std::vector<GAME_FILE> SharingGame(int nGame)
{
    const auto I = [](int nArg, int64_t v) { return ExprArg(static_cast<uint8_t>(nArg), MakeExprInt(v)); };
    const auto T = [](int nArg, const std::string& s) {
        return ExprArg(static_cast<uint8_t>(nArg), MakeExprText(s), EVALTYPE_TEXT);
    };
    SCRIPT_BUILDER b;
    InitScriptBuilder(&b, 0);
    EXPECT_GE(AddLabel(&b, "SYSTEM_START"), 0);
    for (int i = 0; i < kDeletes; ++i) EXPECT_GE(EmitCommand(&b, KXCMD_SYSTEM, {I(0, 33), T(22, RegKey(nGame, i)), T(23, "v")}), 0);
    for (int d = 1; d <= kSaves; ++d) {
        EXPECT_GE(EmitCommand(&b, KXCMD_SAVE, {I(2, nGame * kSaves + d), ExprArg(3, MakeExprVar(kVar))}), 0);
        EXPECT_GE(EmitCommand(&b, KXCMD_SAVE, {T(0, "shared")}), 0);
    }
    EXPECT_GE(AddLabel(&b, "IDLE"), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 1)}), 0);
    EXPECT_GE(EmitGoto(&b, "IDLE"), 0);
    EXPECT_EQ(FinishScriptBody(&b), 0);
    GAME_DATA game = DefaultGameData();
    game.config.nWidth = 160;
    game.config.nHeight = 120;
    game.defs.push_back(MakeIntVarDef(kVar, 7 + nGame));
    game.scripts.push_back(ScriptFromBuilder("start.txt", b));
    std::vector<GAME_FILE> files = BuildGameFiles(game);
    std::vector<uint8_t> sfs(128, 0);
    sfs[21 * 4] = 1;
    files.push_back({"kxsfs.dat", sfs});
    return files;
}

std::string ReadText(const std::string& strPath)
{
    FILE* f = std::fopen(strPath.c_str(), "rb");
    if (!f) return "";
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// A writer in a second pid namespace: its temporary ".kxtmp-<its pid>-NSPACE" in the folder, under
// its flock, for as long as the pipe stays open. Its pid is one that this namespace does not use,
// as a copy in a container or on another machine has. The child's pid, or -1 when the system lets
// no pid namespace be made.
pid_t StartWriterInOtherNamespace(const std::string& strDir, int* pfdRelease, std::string* pName)
{
    int afdReady[2], afdRelease[2];
    if (pipe(afdReady) != 0 || pipe(afdRelease) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(afdReady[0]);
        close(afdRelease[1]);
        if (unshare(CLONE_NEWPID) != 0) _exit(3);
        const pid_t init = fork();   // the namespace's first process
        if (init < 0) _exit(4);
        if (init > 0) {
            int st = 0;
            waitpid(init, &st, 0);
            _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 5);
        }
        // The next pid of this namespace: one that the test's namespace has no process of.
        long nMax = 32768;
        if (FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r")) {
            if (std::fscanf(f, "%ld", &nMax) != 1) nMax = 32768;
            std::fclose(f);
        }
        long nNext = nMax - 2;
        struct stat st;
        while (nNext > 300 && stat(("/proc/" + std::to_string(nNext)).c_str(), &st) == 0) --nNext;
        if (FILE* f = std::fopen("/proc/sys/kernel/ns_last_pid", "w")) {
            std::fprintf(f, "%ld", nNext - 1);
            std::fclose(f);
        }
        const pid_t holder = fork();
        if (holder < 0) _exit(6);
        if (holder > 0) {
            int stHolder = 0;
            waitpid(holder, &stHolder, 0);
            _exit(WIFEXITED(stHolder) ? WEXITSTATUS(stHolder) : 7);
        }
        const std::string strName = ".kxtmp-" + std::to_string((long)getpid()) + "-NSPACE";
        const int fd = open((strDir + "/" + strName).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(fd, "live", 4) != 4) _exit(8);
        const std::string strReady = strName + "\n";
        if (write(afdReady[1], strReady.data(), strReady.size()) != (ssize_t)strReady.size()) _exit(9);
        char c;
        while (read(afdRelease[0], &c, 1) > 0) {}
        _exit(0);
    }
    close(afdReady[1]);
    close(afdRelease[0]);
    std::string strLine;
    char c;
    while (read(afdReady[0], &c, 1) == 1 && c != '\n') strLine += c;
    close(afdReady[0]);
    *pfdRelease = afdRelease[1];
    if (strLine.empty()) {
        close(afdRelease[1]);
        int st = 0;
        waitpid(pid, &st, 0);
        return -1;
    }
    *pName = strLine;
    return pid;
}

// The waiters for an flock on the file: lines "N: -> FLOCK ..." of /proc/locks naming its inode.
int FlockWaiters(const std::string& strPath)
{
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0) return -1;
    const std::string strInode = ":" + std::to_string((unsigned long long)st.st_ino) + " ";
    FILE* f = std::fopen("/proc/locks", "r");
    if (!f) return -1;
    int n = 0;
    char line[512];
    while (std::fgets(line, sizeof line, f))
        if (std::strstr(line, "->") && std::strstr(line, strInode.c_str())) n++;
    std::fclose(f);
    return n;
}

}  // namespace

// Two games delete 2 x 60 registry keys and save 2 x 30 records into one save file at the same
// time: no delete comes back and no record is rolled back.
TEST(KolvexSharedStores, TwoGamesKeepEachOthersRegistryAndSaveChanges)
{
    TEMP_DIR dir;
    const std::string strStore = dir.strNative + "/registry.reg";
    std::string strText = "REGEDIT4\r\n";
    for (int nGame = 0; nGame < 2; ++nGame)
        for (int i = 0; i < kDeletes; ++i) strText += "\r\n[HKEY_CURRENT_USER\\" + RegKey(nGame, i) + "]\r\n\"v\"=\"1\"\r\n";
    strText += "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"keep\"=\"1\"\r\n";
    {
        FILE* f = std::fopen(strStore.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(strText.data(), 1, strText.size(), f);
        std::fclose(f);
    }
    // Both start at once: each waits for a gate (a shared flock the test holds) before kolvex runs.
    const std::string strGate = dir.strNative + "/gate";
    const int fdGate = open(strGate.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fdGate, 0);
    ASSERT_EQ(flock(fdGate, LOCK_EX), 0);
    RUNNING_PROGRAM runs[2];
    for (int nGame = 0; nGame < 2; ++nGame) {
        const std::string strGame = dir.strNative + "/game" + std::to_string(nGame);
        ASSERT_EQ(WriteGameFolder(strGame, SharingGame(nGame)), 0);
    }
    for (int nGame = 0; nGame < 2; ++nGame) {
        const std::string strGame = dir.strNative + "/game" + std::to_string(nGame);
        // Each its own lock folder: two copies of one game's title would otherwise meet as a second
        // instance, and one would end at once.
        const std::string strRun = dir.strNative + "/run" + std::to_string(nGame);
        std::filesystem::create_directories(strRun);
        ASSERT_EQ(StartProgramForTest(&runs[nGame], "/usr/bin/flock",
                                      {"-s", strGate, KX_KOLVEX_PATH, "--game", strGame},
                                      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "KOLVEX_AUDIO=null",
                                       "XDG_RUNTIME_DIR=" + strRun, "XDG_DATA_HOME=" + dir.strNative + "/data",
                                       "KOLVEX_QUIT_AFTER_FRAMES=10", "KOLVEX_REGISTRY=" + strStore}),
                  0);
    }
    // Both wait at the gate (a bound that only guards against a hang), then go together.
    for (int i = 0; i < 60000 && FlockWaiters(strGate) < 2; ++i) usleep(1000);
    close(fdGate);
    for (int nGame = 0; nGame < 2; ++nGame) {
        const PROGRAM_RESULT r = WaitProgramForTest(&runs[nGame], 300000);
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_EQ(r.strOut.find("already running"), std::string::npos) << r.strOut;
    }
    // Every delete of both is kept: only the other key is left.
    const std::string strLeft = ReadText(strStore);
    size_t nKeysLeft = 0;
    for (size_t at = strLeft.find("\r\n["); at != std::string::npos; at = strLeft.find("\r\n[", at + 1)) nKeysLeft++;
    EXPECT_EQ(nKeysLeft, 1u) << "keys whose delete was lost";
    EXPECT_NE(strLeft.find("[HKEY_CURRENT_USER\\Software\\Other]\r\n\"keep\"=\"1\""), std::string::npos);

    const std::string strSave = ReadText(dir.strNative + "/data/kestrova_SaveData/Lumivetra/save/shared.sd");
    SAVE_FILE_HEADER hdr;
    ASSERT_EQ(ParseSaveFileHeader(reinterpret_cast<const uint8_t*>(strSave.data()), strSave.size(), &hdr), 0)
        << strSave.size();
    std::string strMissing;
    for (int d = 1; d <= 2 * kSaves; ++d)
        if (!hdr.anOffset[d - 1]) strMissing += " " + std::to_string(d);
    EXPECT_EQ(strMissing, "") << "records rolled back";
    EXPECT_EQ(hdr.nCount, uint32_t(2 * kSaves));
}

// A writer in another pid namespace (a copy in a container, or one on another machine over a
// network folder) is mid-write beside a running kolvex: kolvex's writes into that folder leave its
// temporary alone, as long as its lock is held.
TEST(KolvexSharedStores, AWriterInAnotherPidNamespaceKeepsItsTemporary)
{
    TEMP_DIR dir;
    const std::string strGame = dir.strNative + "/game";
    ASSERT_EQ(WriteGameFolder(strGame, SharingGame(0)), 0);
    const std::string strSaves = dir.strNative + "/data/kestrova_SaveData/Lumivetra/save";
    std::filesystem::create_directories(strSaves);
    int fdRelease = -1;
    std::string strName;
    const pid_t pid = StartWriterInOtherNamespace(strSaves, &fdRelease, &strName);
    if (pid < 0) GTEST_SKIP() << "this machine lets no second pid namespace be made (unshare needs root or a user namespace)";
    const PROGRAM_RESULT r = RunProgramCaptured(
        KX_KOLVEX_PATH, {"--game", strGame},
        {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "KOLVEX_AUDIO=null", "XDG_RUNTIME_DIR=" + dir.strNative,
         "XDG_DATA_HOME=" + dir.strNative + "/data", "KOLVEX_QUIT_AFTER_FRAMES=10",
         "KOLVEX_REGISTRY=" + dir.strNative + "/registry.reg"});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(ReadText(strSaves + "/" + strName), "live") << strName;
    EXPECT_FALSE(ReadText(strSaves + "/shared.sd").empty());
    close(fdRelease);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}
