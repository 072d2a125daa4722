// The compiler link run against the fake compiler (tests/support/fake_compiler), copied into the
// game folder as system/KXCom/KXCom.exe and steered through its environment.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/compiler_link.h"
#include "core/engine_globals.h"
#include "core/engine_hooks.h"
#include "core/errors.h"
#include "core/file_location.h"
#include "core/kx_texts.h"
#include "platform/plat_file.h"
#include "tests/support/game_folder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Counts calls to the init hook that SetUp installs; each SetUp sets it back to zero, so a test
// can check that one link run initialised the engine exactly once.
int g_nInitOnceCalls = 0;

// These are all the variables the fake compiler is steered by. SetUp, TearDown and each
// FailureRows row clear every one of them, so no setting leaks from one case or test into the
// next.
const char* const kFakeVars[] = {"KX_FAKE_FILES", "KX_FAKE_RESULT", "KX_FAKE_EARLY_EXIT", "KX_FAKE_FOLDER",
                                 "KX_FAKE_DAMAGE", "KX_FAKE_LOG"};

// Each test runs in a fresh temporary game folder, with the exe folder global pointing there and
// the init hook swapped for a counter. TearDown puts back the globals, the hook and the current
// folder, and drops any handed-over files.
class CompilerLinkTest : public ::testing::Test {
protected:
    TEMP_DIR dir;
    ERROR_RECORDER errors;
    MSGBOX_RECORDER boxes;
    std::string strOldCwd;
    std::string strOldExeDir;
    void (*pfnSavedInitOnce)(void) = nullptr;

    void SetUp() override
    {
        // ASSERT_NO_FATAL_FAILURE ends SetUp here if entering the folder failed, so nothing below
        // runs against the wrong current folder.
        ASSERT_NO_FATAL_FAILURE(EnterGameFolder(dir, &strOldCwd));
        // Saved so that TearDown can restore the global, which later tests in the same process
        // read.
        strOldExeDir = g_szExeDir;
        std::snprintf(g_szExeDir, sizeof g_szExeDir, "%s", dir.strEngine.c_str());
        // Blocks of this test process only, so that parallel runs never meet.
        setenv("KOLVEX_SHM_SUFFIX", ("_test" + std::to_string(getpid())).c_str(), 1);
        for (const char* psz : kFakeVars) unsetenv(psz);
        pfnSavedInitOnce = g_EngineHooks.pfnInitEngineOnce;
        // The counter stands in for the engine's start-up. The lambda captures nothing, so it
        // converts to the plain function pointer that the hook field holds.
        g_EngineHooks.pfnInitEngineOnce = [] { g_nInitOnceCalls++; };
        g_nInitOnceCalls = 0;
        // Cleared so that the working-folder checks see only what this test's link run writes.
        g_szWorkDir[0] = '\0';
    }
    void TearDown() override
    {
        g_EngineHooks.pfnInitEngineOnce = pfnSavedInitOnce;
        for (const char* psz : kFakeVars) unsetenv(psz);
        unsetenv("KOLVEX_SHM_SUFFIX");
        // Drops whatever files a run handed over, so the next test starts with none.
        ResetCompilerFiles();
        std::snprintf(g_szExeDir, sizeof g_szExeDir, "%s", strOldExeDir.c_str());
        g_szWorkDir[0] = '\0';
        LeaveGameFolder(strOldCwd);
    }
    // Puts the fake compiler where the link looks for it. With bExecutable false the copy keeps
    // only owner read and write, so starting it fails; the "compiler cannot start" row relies on
    // this.
    void InstallCompiler(bool bExecutable = true)
    {
        fs::create_directories(dir.strNative + "/system/KXCom");
        std::string strTarget = dir.strNative + "/system/KXCom/KXCom.exe";
        // overwrite_existing keeps a second install into the same folder from throwing.
        fs::copy_file(KX_FAKE_COMPILER_PATH, strTarget, fs::copy_options::overwrite_existing);
        fs::permissions(strTarget, bExecutable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }
    // The text that every damaged-record case expects in its single box.
    std::string CommunicationText() const { return GetEngineText(TXT_LINK_NO_COMMUNICATION); }
};

TEST_F(CompilerLinkTest, ThreeFilesAreHandedOverAndTheWorkingFolderBecomesCurrent)
{
    InstallCompiler();
    fs::create_directories(dir.strNative + "/work");
    // This is the folder the fake compiler reports, in the engine's backslash form. After the run
    // it must be both g_szWorkDir and the current folder.
    std::string strWork = dir.strEngine + "\\work";
    // There are three name=data records separated by ';'. The second has empty data and must
    // arrive as a record of size 0, not be dropped.
    setenv("KX_FAKE_FILES", "kxbin\\kxc.kbn=CCC;kxbin\\kxe.kbn=;scene\\a.txt=hello", 1);
    setenv("KX_FAKE_FOLDER", strWork.c_str(), 1);
    setenv("KX_FAKE_LOG", (dir.strNative + "/log.txt").c_str(), 1);

    // The indexes checked below follow the record order in KX_FAKE_FILES.
    ASSERT_EQ(RunCompilerLink(), 0);
    EXPECT_EQ(g_nInitOnceCalls, 1);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(errors.reports.empty());
    ASSERT_EQ(g_nCompilerFiles, 3);
    EXPECT_STREQ(g_apCompilerFiles[0]->pszName, "kxbin\\kxc.kbn");
    EXPECT_EQ(g_apCompilerFiles[1]->nSize, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_apCompilerFiles[2]->pData), 5), "hello");
    EXPECT_EQ(std::string(g_szWorkDir), strWork);
    EXPECT_EQ(PlatGetCurrentDir(), strWork);
    // The exe folder stays the program folder even though the working folder moved.
    EXPECT_EQ(std::string(g_szExeDir), dir.strEngine);
    // The compiler saw its argument, the link version and the program folder.
    EXPECT_EQ(dir.Read("log.txt"), "arg kx\nversion 555\nfolder " + dir.strEngine + "\n");

    // The handed-over file is found before anything on disk would be looked for in packs.
    FILE_LOCATION loc{};
    // The lookup ignores case: the name was handed over in lower case and is asked for in upper
    // case, and index 2 is the third record.
    ASSERT_EQ(LocateFile(&loc, "SCENE\\A.TXT", 0), FILESRC_COMPILER);
    EXPECT_EQ(loc.nCompilerIndex, 2);
    // The test frees the data with free, so the buffer belongs to the caller.
    ASSERT_EQ(ReadLocatedFile(&loc, "scene\\a.txt"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loc.pData), static_cast<size_t>(loc.nSize)), "hello");
    std::free(loc.pData);
}

TEST_F(CompilerLinkTest, FailureRows)
{
    // A row says whether the compiler is installed and runnable, which single fake variable to
    // set, the expected return, the expected fatal report id and the expected box text id.
    struct CASE {
        const char* pszName;
        bool bInstall, bExecutable;
        const char* pszVar;
        const char* pszValue;
        int nResult;
        int nError;            // expected report, 0 none
        int nBoxText;          // expected box text id, -1 none
        bool bCompiled = false;   // a compiled file lies in the folder's kxbin
    } cases[] = {
        {"missing compiler: the compiled files on disk serve", false, false, nullptr, nullptr, 0, 0, -1, true},
        {"neither the compiler nor compiled files: the notice", false, false, nullptr, nullptr, 1, KX_ERR_LICENSE, -1},
        {"compiler cannot start", true, false, nullptr, nullptr, 1, 0, TXT_LINK_NO_START},
        {"ends without results", true, true, "KX_FAKE_EARLY_EXIT", "1", 1, 0, -1},
        {"compilation failed", true, true, "KX_FAKE_RESULT", "0", 1, 0, -1},
        {"success without files", true, true, "KX_FAKE_RESULT", "1", 0, 0, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::error_code ec;
        // Both folders are removed in every row, so a row never sees the compiler or the kxcfg.kbn
        // left by the previous one. The error_code overload keeps a missing folder from throwing.
        fs::remove_all(dir.strNative + "/system", ec);
        fs::remove_all(dir.strNative + "/kxbin", ec);
        if (c.bCompiled) dir.Write("kxbin/kxcfg.kbn", std::string("CFG"));
        if (c.bInstall) InstallCompiler(c.bExecutable);
        for (const char* psz : kFakeVars) unsetenv(psz);
        if (c.pszVar) setenv(c.pszVar, c.pszValue, 1);
        errors.reports.clear();
        boxes.boxes.clear();
        // The first reported error of a run is the one that shows a dialog, so each row needs a
        // fresh run for its own report to be the first.
        ResetErrorStateForRun();
        // A previous row may have moved the current folder, so it is set back to the program
        // folder.
        PlatSetCurrentDir(dir.strEngine.c_str());

        EXPECT_EQ(RunCompilerLink(), c.nResult);
        if (c.nError) {
            ASSERT_NO_FATAL_FAILURE(ExpectOneFatalError(errors, c.nError, c.pszName));
            EXPECT_STREQ(g_pszErrorCaption, "License Information");
        } else {
            EXPECT_TRUE(errors.reports.empty());
        }
        if (c.nBoxText >= 0) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].strText, GetEngineText(c.nBoxText));
        } else if (!c.nError) {   // a report shows its own dialog
            EXPECT_TRUE(boxes.boxes.empty());
        }
        // Checked for every row, including "success without files": no row hands any files over.
        EXPECT_EQ(g_nCompilerFiles, 0);
    }
    // Compiled without files: the program folder stays the working folder.
    EXPECT_EQ(std::string(g_szWorkDir), dir.strEngine);
}

// Records, counts, the transfer size and the folder path come from another process: every damaged
// one is refused with the communication message, nothing handed over, no crash.
TEST_F(CompilerLinkTest, DamagedRecordsAreRefused)
{
    // The compiler is installed once, and each kind of damage reruns the link against it. A
    // transfer that cannot be trusted returns -1, unlike the 1 of the FailureRows failures.
    InstallCompiler();
    for (const char* pszDamage : {"name_len", "no_nul", "size", "count", "folder", "transfer"}) {
        SCOPED_TRACE(pszDamage);
        setenv("KX_FAKE_FILES", "a.txt=one;b.txt=two", 1);
        setenv("KX_FAKE_DAMAGE", pszDamage, 1);
        boxes.boxes.clear();
        EXPECT_EQ(RunCompilerLink(), -1);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].strText, CommunicationText());
        EXPECT_EQ(g_nCompilerFiles, 0);
        // The list pointer itself must be null, not just the count zero, so a refused transfer
        // leaves no half-built list behind.
        EXPECT_EQ(g_apCompilerFiles, nullptr);
    }
}

TEST(CompilerFileRecords, EveryRecordIsBoundedByTheBlock)
{
    // Two good records, then the same block cut at every length: no cut parses as two files.
    std::vector<uint8_t> block;
    // Each record is a host-order int32 name length that counts the terminating NUL, then the name
    // and its NUL, then an int32 data size and the data. "x","12" takes 4+2+4+2 = 12 bytes and
    // "yy","345" takes 4+3+4+3 = 14, so the block is 26 bytes.
    auto add = [&](const std::string& strName, const std::string& strData) {
        int32_t n = static_cast<int32_t>(strName.size() + 1);
        block.insert(block.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
        block.insert(block.end(), strName.begin(), strName.end());
        block.push_back(0);
        n = static_cast<int32_t>(strData.size());
        block.insert(block.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
        block.insert(block.end(), strData.begin(), strData.end());
    };
    add("x", "12");
    add("yy", "345");
    COMPILER_FILE** apFiles = nullptr;
    ASSERT_EQ(ParseCompilerFiles(block.data(), block.size(), 2, &apFiles), 0);
    EXPECT_STREQ(apFiles[1]->pszName, "yy");
    EXPECT_EQ(apFiles[1]->nSize, 3);
    std::free(apFiles);
    // Every prefix from 0 to 25 bytes must be refused and leave apFiles null; n in the failure
    // message names the cut length.
    for (size_t n = 0; n < block.size(); ++n) {
        std::vector<uint8_t> cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(ParseCompilerFiles(cut.data(), cut.size(), 2, &apFiles), -1) << n;
        EXPECT_EQ(apFiles, nullptr);
    }
    // A negative count, and a count far beyond what the block could hold, are both refused.
    EXPECT_EQ(ParseCompilerFiles(block.data(), block.size(), -1, &apFiles), -1);
    EXPECT_EQ(ParseCompilerFiles(block.data(), block.size(), 0x7FFFFFFF, &apFiles), -1);
}

}  // namespace
