// The English reasons of a failed start.
#include "root/startup_reasons.h"

#include <vector>

#include "core/compiler_link.h"
#include "core/cp932.h"
#include "core/engine_globals.h"
#include "core/errors.h"
#include "core/file_location.h"
#include "core/pack_archive.h"
#include "platform/plat_file.h"
#include "platform/plat_paths.h"
#include "platform/plat_text.h"
#include "script/engine_config.h"
#include "script/script_tables.h"

namespace {

// What the game folder holds, as far as a game is concerned.
struct FOLDER_SURVEY {
    // Set for a sub-folder named kxbin in any ASCII case, even when its listing then fails.
    bool bKxbin = false;                 // a kxbin folder
    // Looked for only inside kxbin, and only when that folder can be listed; a kxbin that cannot
    // be listed leaves this false.
    bool bConfig = false;                // kxbin/kxcfg.kbn in it
    // Names as the listing gives them; a pac folder is added with a trailing "/" so it reads apart
    // from a .kpf file.
    std::vector<std::string> packs;      // *.kpf files, by name
    // May be "SUB\NAME.txt" when the script was found one sub-folder down.
    std::string strScript;               // a script source (*.txt), by name; empty when none
    // Found by opening the file for reading, not from the listing.
    bool bCompiler = false;              // the script compiler, system/KXCom/KXCom.exe (the development layout)
};

// The first script source (*.txt) of a folder that holds nothing but scripts among its files
// (hidden ones aside); empty otherwise.
std::string OnlyScriptsIn(const std::vector<PLAT_DIR_ENTRY>& entries)
{
    std::string strFirst;
    for (const PLAT_DIR_ENTRY& e : entries) {
        // Folders, empty names and dot-names neither count as scripts nor spoil the result.
        if (e.bIsDir || e.strName.empty() || e.strName[0] == '.') continue;
        // Any other visible file spoils the whole folder, even after a .txt was seen: entries
        // a.txt, b.dat give empty.
        if (!EndsWithNoCase(e.strName.c_str(), ".txt")) return std::string();
        if (strFirst.empty()) strFirst = e.strName;
    }
    // The first .txt in listing order; also empty when the folder has no visible files.
    return strFirst;
}

// Looks at the folder, and at its sub-folders for scripts when the folder itself holds no other files.
FOLDER_SURVEY SurveyGameFolder(void)
{
    FOLDER_SURVEY s;
    // The compiler probe comes before the listing, so bCompiler holds even when the listing fails.
    if (PLAT_FILE* pCompiler = PlatFileOpen((std::string(g_szExeDir) + "\\" KX_COMPILER_PATH).c_str(), PLAT_FILE_READ)) {
        PlatFileClose(pCompiler);
        s.bCompiler = true;
    }
    std::vector<PLAT_DIR_ENTRY> entries;
    // On a failed listing the survey reports no kxbin, no packs and no script.
    if (PlatListDir(g_szExeDir, &entries) != 0) return s;
    s.strScript = OnlyScriptsIn(entries);
    bool bOtherFiles = false;
    for (const PLAT_DIR_ENTRY& e : entries) {
        const char* pszName = e.strName.c_str();
        if (e.bIsDir && CompareNoCaseASCII(pszName, "kxbin") == 0) {
            s.bKxbin = true;
            std::vector<PLAT_DIR_ENTRY> inner;
            if (PlatListDir((std::string(g_szExeDir) + "\\" + e.strName).c_str(), &inner) == 0) {
                for (const PLAT_DIR_ENTRY& f : inner)
                    if (!f.bIsDir && CompareNoCaseASCII(f.strName.c_str(), "kxcfg.kbn") == 0) s.bConfig = true;
            }
        } else if (!e.bIsDir && EndsWithNoCase(pszName, ".kpf")) {
            s.packs.push_back(e.strName);
        } else if (e.bIsDir && CompareNoCaseASCII(pszName, "pac") == 0) {
            s.packs.push_back(e.strName + "/");   // the folder of packs
        }
        // Any visible file counts here, .txt files included, so the sub-folder search below runs
        // only when the folder holds no visible files at all.
        if (!e.bIsDir && !e.strName.empty() && e.strName[0] != '.') bOtherFiles = true;
    }
    // Only one level down; the first sub-folder in listing order that holds nothing but scripts
    // wins, and sub-folders that cannot be listed are skipped.
    if (s.strScript.empty() && !bOtherFiles) {
        for (const PLAT_DIR_ENTRY& e : entries) {
            std::vector<PLAT_DIR_ENTRY> inner;
            if (!e.bIsDir || PlatListDir((std::string(g_szExeDir) + "\\" + e.strName).c_str(), &inner) != 0) continue;
            const std::string strFound = OnlyScriptsIn(inner);
            if (!strFound.empty()) {
                // Joined with a backslash, the engine form that Shown takes.
                s.strScript = e.strName + "\\" + strFound;
                break;
            }
        }
    }
    return s;
}

// A path inside the game folder (engine form, relative or absolute) as the person knows it.
std::string Shown(const std::string& strEnginePath)
{
    return PlatDisplayPath(strEnginePath.c_str());
}

std::string FolderShown(void)
{
    return PlatDisplayPath(g_szExeDir);
}

// Appended to the reason given when the folder holds nothing of a game.
const char kOpenAGame[] =
    "start kolvex with the folder of a game (kolvex --game FOLDER), or open that folder with KOLVEX "
    "in the file manager";

// The configuration is missing: say what the folder holds instead.
std::string DescribeMissingConfig(void)
{
    // The folder is surveyed afresh at each call.
    const FOLDER_SURVEY s = SurveyGameFolder();
    const std::vector<std::string> leftOut = ListLeftOutPacks();
    const std::string strFolder = FolderShown();
    // Checked in this order: damaged packs, a kxbin without its configuration, packs without it,
    // scripts only, then nothing; the first that applies gives the reason.
    if (!leftOut.empty()) {
        std::string strNames;
        // The empty test keeps a separator from leading the list: packs a and b give "a, b".
        for (const std::string& p : leftOut) strNames += (strNames.empty() ? "" : ", ") + Shown(p);
        return "the pack " + strNames + " is damaged (it is not a pack archive), and nothing else in " + strFolder +
               " holds the game's configuration kxbin/kxcfg.kbn; copy the game's pack again from where it came";
    }
    if (s.bKxbin && !s.bConfig)
        return "the compiled game in " + strFolder + "/kxbin lacks kxcfg.kbn, the game's configuration; the game is "
               "incomplete: compile its scripts again, or copy the whole game folder again";
    if (!s.packs.empty()) {
        std::string strNames;
        // Bare names converted from cp932, not display paths; the pac folder shows as "pac/".
        for (const std::string& p : s.packs) strNames += (strNames.empty() ? "" : ", ") + PlatCp932ToUtf8String(p.c_str());
        return "no pack in " + strFolder + " (" + strNames + ") holds the game's configuration kxbin/kxcfg.kbn, "
               "and there is no kxbin folder; copy the pack that holds the game (usually data.kpf) into the folder";
    }
    if (!s.strScript.empty())
        return strFolder + " holds scripts (" + Shown(s.strScript) + ") but not their compiled form, "
               "kxbin/kxcfg.kbn, and kolvex plays compiled games only; compile the scripts with the game's "
               "script compiler (system/KXCom/KXCom.exe in the game folder, run at every start), or start "
               "kolvex with the folder of the compiled game";
    return strFolder + " holds no game: kolvex looked there for kxbin/kxcfg.kbn and for packs (*.kpf) and found "
           "neither; " + kOpenAGame;
}

}  // namespace

std::string DescribeReportReason(int nId, const std::vector<std::string>& args)
{
    // Only the first argument is used; with none, the path shown is built from an empty string.
    const std::string strArg = args.empty() ? std::string() : args[0];
    switch (nId) {
    case KX_ERR_FILE_MISSING:
        // A missing kxcfg.kbn, matched by suffix in any case, gets the folder survey instead of
        // the plain missing-file words.
        if (EndsWithNoCase(strArg.c_str(), "kxcfg.kbn")) return DescribeMissingConfig();
        return "the file " + Shown(strArg) + " is missing; the game is incomplete: copy it again";
    case KX_ERR_PACK_OPEN:
        return "the pack " + Shown(strArg) + " cannot be opened; check that it is readable (its permissions)";
    case KX_ERR_FILE_READ:
        return "the file " + Shown(strArg) + " cannot be read or is damaged; copy the game again";
    case KX_ERR_NO_MEMORY:
    case KX_ERR_FILE_NO_MEMORY:
    case KX_ERR_EXPAND_NO_MEMORY:
        return "memory ran out; close other programs and start the game again";
    case KX_ERR_TOO_MANY_PACKS:
    case KX_ERR_TOO_MANY_ENTRIES:
    case KX_ERR_TOO_MANY_FOLDERS:
    case KX_ERR_FOLDERS_TOO_DEEP:
        return FolderShown() + " holds more packs, pack entries or folders than the engine takes; remove what "
               "does not belong to the game";
    case KX_ERR_PATH_TOO_LONG:
        return "the path " + Shown(strArg) + " is too long; move the game to a folder with a shorter path";
    case KX_ERR_CONFIG_TITLE:
    case KX_ERR_CONFIG_VALUE:
    case KX_ERR_SCRIPT_LIST_INDEX:
        return "the compiled game in " + FolderShown() + " is damaged (its configuration or script list); compile "
               "its scripts again, or copy the game again";
    // Empty, so callers fall back to their own words.
    default:
        return std::string();
    }
}

namespace {

// The error boxes show these words under the game's own text, at start and while the game runs.
const struct INSTALL_ENGLISH_DESCRIBER {
    // Runs during the dynamic initialization of this translation unit, so DescribeReportReason is
    // registered without any call from elsewhere.
    INSTALL_ENGLISH_DESCRIBER() { SetEnglishDescriber(DescribeReportReason); }
} s_installEnglishDescriber;

}  // namespace

std::string DescribeStartupFailure(void)
{
    std::vector<std::string> args;
    const int nId = GetFirstFatalReportArgs(&args);
    if (nId == 0) {
        // Id 0 is handled as no fatal report: then the survey decides, and a folder with no game
        // gets the full missing-configuration reason.
        if (GameFolderHoldsNoGame()) return DescribeMissingConfig();
        return "the message above says why";
    }
    // The compiler's notice at start-up: neither the compiler nor the compiled game is there.
    if (nId == KX_ERR_LICENSE) return DescribeMissingConfig();
    // The core's words (a damaged pack, a refused thread), else those above.
    const std::string strWhy = DescribeReportInEnglish(nId, args);
    if (!strWhy.empty()) return strWhy;
    // Names the id, so the result is never empty: id 42 gives "the message above (error 42) says
    // why".
    return "the message above (error " + std::to_string(nId) + ") says why";
}

std::string DescribeFatalErrorOfRun(void)
{
    std::vector<std::string> args;
    const int nId = GetFirstFatalReportArgs(&args);
    // Without a report the words come from DescribeStopWithBox; with one, the result may be empty.
    if (nId == 0) return DescribeStopWithBox();
    return DescribeReportInEnglish(nId, args);
}

int GameFolderHoldsNoGame(void)
{
    const FOLDER_SURVEY s = SurveyGameFolder();
    // bConfig is not consulted: a kxbin without kxcfg.kbn, or the compiler alone, still counts as
    // a game.
    return !s.bKxbin && s.packs.empty() && s.strScript.empty() && !s.bCompiler;
}

std::string DescribeCompileFailure(int nLinkResult)
{
    // The same path that the survey probes for the compiler.
    const std::string strCompiler = Shown(std::string(g_szExeDir) + "\\" KX_COMPILER_PATH);
    // Only negative values mean the exchange failed; every other value, 0 included, gets the
    // did-not-compile words.
    if (nLinkResult < 0)
        return "kolvex could not exchange the compiled scripts with the script compiler " + strCompiler +
               " (the message above says so); start the game again";
    return "the script compiler " + strCompiler + " did not compile the game's scripts, or could not be started; "
           "its own messages, or the message above, say why: correct the scripts and start the game again";
}

std::string DescribeNoGameForDesktop(void)
{
    // The blank line separates the finding from the instructions.
    return "KOLVEX found no game in " + FolderShown() +
           ".\n\nTo play a game, open its folder with KOLVEX: in the file manager, choose \"Open With\" "
           "and KOLVEX on the game's folder, or run kolvex FOLDER in a terminal. A game's folder holds "
           "its pack (data.kpf) or its compiled scripts (kxbin).";
}
