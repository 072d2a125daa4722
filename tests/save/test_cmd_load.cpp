// The load command run from scripts: records from save files and memory slots restored into
// variables, layers and memory slots, and a table of damaged files that must each be refused with
// the right report, leaving the target as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/codecs.h"
#include "core/kx_texts.h"
#include "core/settings.h"
#include "save/cmd_load.h"
#include "save/cmd_save.h"
#include "save/save_format.h"
#include "tests/image/cmd_layer_fixture.h"
#include "tools/lib/save_file_builder.h"

namespace {

using namespace layer_cmd_test;

// Variable numbers of the test's own variables; RunLoad defines them with starting values (7, 1.5,
// "old", 9 for each int array, "old" for each text element, 0.25) that the checks compare against
// to see what a load changed or left alone.
constexpr uint16_t kInt = 1000, kFloat = 1001, kText = 1002, kInts23 = 1003, kInts32 = 1004, kInts6 = 1005,
                   kTexts = 1006, kFloats23 = 1007, kInts2 = 1008;

// ---- save files from the test-side builder ----

using BYTES = std::vector<uint8_t>;
using REC = SAVE_BUILDER_RECORD;

// Thin forwarders to the test-side builder; each returns the uncompressed body of one record.
BYTES IntBody(const std::vector<uint32_t>& dims, const std::vector<int64_t>& values) { return MakeSaveIntBody(dims, values); }
// An int64 body whose value size field says llValueSize.
BYTES IntBodySized(const std::vector<uint32_t>& dims, const std::vector<int64_t>& values, int64_t llValueSize)
{
    // Each value becomes 8 bytes, least significant first, so the body always holds count x 8
    // value bytes while the size field says whatever llValueSize says.
    BYTES vals;
    for (int64_t v : values)
        for (int i = 0; i < 8; ++i) vals.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    return MakeSaveVarBodyRaw(KX_VAR_TYPE_INT, dims, llValueSize, vals);
}
BYTES FloatBody(const std::vector<uint32_t>& dims, const std::vector<double>& values) { return MakeSaveFloatBody(dims, values); }
BYTES TextBody(const std::vector<uint32_t>& dims, const std::vector<std::string>& texts) { return MakeSaveTextBody(dims, texts); }
// nBlock and llP are passed only to write header fields that disagree with the pixels; the damaged
// cases below use them.
BYTES LayerBody(int32_t w, int32_t h, const BYTES& pixels, uint32_t nBlock = KX_LAYER_RECORD_SIZE, int64_t llP = -1)
{
    return MakeSaveLayerBody(w, h, pixels, nBlock, llP);
}
// w x 4 x h bytes, e.g. 3 x 2 gives 24; each byte is i * 7 + 3 truncated to 8 bits, so a shifted
// or reordered copy fails the byte compare.
BYTES Pixels(int32_t w, int32_t h)
{
    BYTES px(size_t(w) * 4 * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + 3);
    return px;
}

// wVar names the target only for a record inside a container; a top-level record is given its
// target by the load arguments and keeps 0.
REC VarRec(const BYTES& body, uint16_t wVar = 0)
{
    REC r;
    r.nKind = SAVEREC_VARIABLE;
    r.wVar = wVar;
    r.raw = body;
    return r;
}
REC LayerRec(const BYTES& body)
{
    REC r;
    r.nKind = SAVEREC_LAYER;
    r.raw = body;
    return r;
}
REC ContainerRec(const std::vector<REC>& subs)
{
    REC r;
    r.nKind = SAVEREC_CONTAINER;
    r.subRecords = subs;
    return r;
}
// A save file (or slot image) of records by DNO, in the order given.
BYTES SaveImage(std::vector<std::pair<int, REC>> records, const SAVE_BUILDER_OPTIONS& opt = {})
{
    std::vector<REC> recs;
    for (auto& [nDno, rec] : records) {
        rec.nDno = nDno;
        recs.push_back(rec);
    }
    return BuildSaveImage(recs, opt);
}
// The slot blob record from slot images; an empty image is an empty slot.
REC SlotBlob(const std::vector<BYTES>& slots)
{
    // All KX_SAVE_SLOT_COUNT entries are built; slots past the given vector stay empty images and
    // extra images are dropped.
    std::vector<SLOT_BLOB_ENTRY> entries(KX_SAVE_SLOT_COUNT);
    for (size_t i = 0; i < slots.size() && i < entries.size(); ++i) entries[i].image = slots[i];
    return MakeSlotBlobRecord(entries);
}

// ---- arguments of the load command ----
BUILDER_ARG File(const std::string& s) { return T(LOAD_ARG_FILE, s); }
// Builders of the load command's arguments; each tags its value with the LOAD_ARG_ id that the
// command reads.
BUILDER_ARG Slot(int64_t n) { return I(LOAD_ARG_SLOT, n); }
BUILDER_ARG Dno(int64_t n) { return I(LOAD_ARG_DNO, n); }
// A bare variable reference, used where the whole variable (every element) is the target.
BUILDER_ARG Whole(uint16_t nVar)
{
    std::vector<uint8_t> code;
    ExprAsmVarRef(code, nVar);
    return ExprArg(LOAD_ARG_VAR, code, EVALTYPE_INT);
}
// Empty subs gives a plain variable expression for a scalar target; bType must match the variable,
// so text targets pass EVALTYPE_TEXT.
BUILDER_ARG Elem(uint16_t nVar, std::vector<int64_t> subs = {}, uint8_t bType = EVALTYPE_INT)
{
    return ExprArg(LOAD_ARG_VAR, subs.empty() ? MakeExprVar(nVar) : MakeExprElement(nVar, subs), bType);
}
BUILDER_ARG LayerPath(const std::string& s) { return T(LOAD_ARG_LAYER, s); }

class LoadCmdTest : public LayerCmdTest {
protected:
    void SetUp() override
    {
        LayerCmdTest::SetUp();
        // The codec libraries are needed because record bodies are packed, and the damaged cases
        // expect Snappy and zlib failures.
        ASSERT_EQ(LoadCodecLibraries(), 0);
        // Relative save folder, matching the "save/" directory WriteSave writes into.
        std::strcpy(g_szSaveFolder, "save\\");
        // Slots are process-wide globals, so they are emptied here and in TearDown to keep one
        // test's images out of the next.
        FreeSlots();
    }
    void TearDown() override
    {
        FreeSlots();
        LayerCmdTest::TearDown();
    }
    static void FreeSlots()
    {
        // Frees every table entry and zeroes capacity, size and read position, leaving each slot
        // as never written (null buffer).
        for (int i = 0; i < KX_SAVE_SLOT_TABLE; ++i) {
            std::free(g_apMemSlot[i]);
            g_apMemSlot[i] = nullptr;
            g_anMemSlotCapacity[i] = g_anMemSlotSize[i] = g_anMemSlotReadPos[i] = 0;
        }
    }
    static void PutSlot(int n, const BYTES& image)
    {
        std::free(g_apMemSlot[n]);
        // At least one byte is allocated, so an empty image still gives a non-null buffer of size
        // 0; only a slot never put stays null.
        g_apMemSlot[n] = static_cast<uint8_t*>(std::malloc(image.size() ? image.size() : 1));
        if (!image.empty()) std::memcpy(g_apMemSlot[n], image.data(), image.size());
        // Capacity equals size and reading starts at 0, as if the image had just been written.
        g_anMemSlotCapacity[n] = g_anMemSlotSize[n] = static_cast<uint32_t>(image.size());
        g_anMemSlotReadPos[n] = 0;
    }
    // Copies only the used size, not the capacity.
    static BYTES SlotBytes(int n) { return BYTES(g_apMemSlot[n], g_apMemSlot[n] + g_anMemSlotSize[n]); }

    void WriteSave(const std::string& name, const BYTES& image) { dir.Write("save/" + name, image); }
    // Only appends the command to script b; nothing runs until RunLoad.
    void Load(std::vector<BUILDER_ARG> args) { ASSERT_GE(EmitCommand(&b, KXCMD_LOAD, args), 0); }
    // An assignment after the load: runs only when the load answered 0 (the turn goes on).
    void MarkAfter() { ASSERT_GE(EmitCommand(&b, KXCMD_ASSIGN, {ExprArg(0, MakeExprVar(kInt)), I(1, 4242)}), 0); }

    // The park, the variables, the folder written, the scripts started and one pass run.
    void RunLoad()
    {
        // A long wait closes the script, so after the one pass the script is parked there and the
        // state checked is what the commands before it left.
        ASSERT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 1000000)}), 0);
        ASSERT_EQ(FinishScriptBody(&b), 0) << b.strError;
        // Defaults and shapes here are the baseline every test checks: kInts23 and kInts32 hold
        // the same six elements in different shapes, kInts6 holds them in one dimension.
        GAME_DATA game = DefaultGameData();
        game.defs.push_back(MakeIntVarDef(kInt, 7));
        game.defs.push_back(MakeFloatVarDef(kFloat, 1.5));
        game.defs.push_back(MakeTextVarDef(kText, "old"));
        game.defs.push_back(MakeIntVarDef(kInts23, 9, {2, 3}));
        game.defs.push_back(MakeIntVarDef(kInts32, 9, {3, 2}));
        game.defs.push_back(MakeIntVarDef(kInts6, 9, {6}));
        game.defs.push_back(MakeTextVarDef(kTexts, "old", {8}));
        game.defs.push_back(MakeFloatVarDef(kFloats23, 0.25, {2, 3}));
        game.defs.push_back(MakeIntVarDef(kInts2, 9, {2}));
        game.scripts = {ScriptFromBuilder("main.txt", b)};
        // The game files go into the same folder as the save files written before, so both exist
        // when the scripts start.
        ASSERT_EQ(WriteGameFolder(dir.strNative, BuildGameFiles(game)), 0);
        ASSERT_EQ(StartScriptSystem(), 0);
        Pass();
    }
    // A scene layer of 2 x 2 at W0/pic with a changed position and opacity.
    void MakePictureLayer()
    {
        // The fourth colour, 0xA0B0C0, is the pixel at (1, 1) that the round trip checks.
        dir.Write("pic.bmp", Bmp(2, 2, {0x102030, 0x405060, 0x708090, 0xA0B0C0}));
        // Order 5, position 33 / 44 and opacity 100 differ from the defaults a loaded layer gets,
        // so a reset or an untouched layer shows in the checks.
        Layer({T(LAYER_ARG_PATH, ":W0/pic"), I(LAYER_ARG_ORDER, 5), T(LAYER_ARG_IMAGE, "pic.bmp"), I(LAYER_ARG_X, 33),
               I(LAYER_ARG_Y, 44), I(LAYER_ARG_OPACITY, 100)});
    }
    // Reads the first n elements in flat order.
    std::vector<int64_t> Ints(uint16_t nVar, int n) const
    {
        std::vector<int64_t> v;
        for (int i = 0; i < n; ++i) v.push_back(GetVarInt(nVar, i));
        return v;
    }
    std::string Text(uint16_t nVar, int64_t i) const
    {
        // A null string turns into "(null)" so a failed compare prints instead of crashing.
        const char* p = GetVarString(nVar, i);
        return p ? p : "(null)";
    }
    bool HasBox(int nText) const
    {
        // Starts-with match on the first 12 characters of the engine text, so a box whose text
        // differs after them still counts.
        for (const MSGBOX_RECORD& r : boxes.boxes)
            if (r.strText.rfind(std::string(GetEngineText(nText)).substr(0, 12), 0) == 0) return true;
        return false;
    }
};

// ---- the cases of the command ----

TEST_F(LoadCmdTest, RestoresWholeVariablesAndElementsFromAFile)
{
    const std::string strLong(5000, 'L');   // texts longer than the evaluator's buffer come back whole
    // Six records, DNOs 1 to 6, each loaded below into a different kind of target.
    WriteSave("game.sd", SaveImage({{1, VarRec(IntBody({}, {-5}))},
                                    {2, VarRec(IntBody({2, 3}, {1, 2, 3, 4, 5, 6}))},
                                    {3, VarRec(FloatBody({2, 3}, {0.5, -1, 2, 3, 4, 1e300}))},
                                    {4, VarRec(TextBody({8}, {"a", "", "ccc", strLong, "e", "f", "g", "h"}))},
                                    {5, VarRec(TextBody({}, {"five"}))},
                                    {6, VarRec(IntBody({}, {77}))}}));
    // "GAME", "game.sd" and "game" all open game.sd, so the test needs the name found regardless
    // of case and with or without the extension.
    Load({File("GAME"), Dno(1), Elem(kInt)});
    Load({File("game.sd"), Dno(2), Whole(kInts23)});
    Load({File("game"), Dno(3), Whole(kFloats23)});
    Load({File("game"), Dno(4), Whole(kTexts)});
    // A scalar text record into one element of a text array.
    Load({File("game"), Dno(5), Elem(kTexts, {5}, EVALTYPE_TEXT)});
    // A scalar int record into element 4 of kInts6; the check at the end shows the other five keep
    // 9.
    Load({File("game"), Dno(6), Elem(kInts6, {4})});
    RunLoad();
    // The streamed reports[0] is evaluated only when the assertion fails, that is when the list is
    // not empty, so the index is valid.
    ASSERT_TRUE(errors.reports.empty()) << errors.reports[0].nId;
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(GetVarInt(kInt, 0), -5);
    EXPECT_EQ(Ints(kInts23, 6), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(GetVarFloat(kFloats23, 1), -1.0);
    EXPECT_EQ(GetVarFloat(kFloats23, 5), 1e300);
    EXPECT_EQ(Text(kTexts, 0), "a");
    EXPECT_EQ(Text(kTexts, 1), "");
    EXPECT_EQ(Text(kTexts, 3), strLong);
    EXPECT_EQ(Text(kTexts, 5), "five");   // the element record went into element 5 only
    EXPECT_EQ(Text(kTexts, 4), "e");
    EXPECT_EQ(Ints(kInts6, 6), (std::vector<int64_t>{9, 9, 9, 9, 77, 9}));
}

TEST_F(LoadCmdTest, MissingDnoIsReported)
{
    WriteSave("game.sd", SaveImage({{1, VarRec(IntBody({}, {1}))}}));
    // Only DNO 1 exists; asking for 2 gives the no-record error and kInt keeps its default 7.
    Load({File("game"), Dno(2), Elem(kInt)});
    RunLoad();
    ASSERT_NO_FATAL_FAILURE(ExpectOneFatalError(errors, KX_ERR_SAVE_NO_RECORD));
    EXPECT_EQ(GetVarInt(kInt, 0), 7);
}

TEST_F(LoadCmdTest, TypeMismatchIsRefused)
{
    WriteSave("game.sd", SaveImage({{1, VarRec(IntBody({}, {1}))}}));
    // An int64 record into a double variable is refused and kFloat keeps 1.5.
    Load({File("game"), Dno(1), Elem(kFloat)});
    RunLoad();
    ASSERT_NO_FATAL_FAILURE(ExpectOneFatalError(errors, KX_ERR_SAVE_TYPE));
    EXPECT_EQ(GetVarFloat(kFloat, 0), 1.5);
}

TEST_F(LoadCmdTest, LayerRecordReplacesTheNodeWithDefaults)
{
    const BYTES px = Pixels(3, 2);
    // A 3 x 2 record replaces the 2 x 2 layer made below.
    WriteSave("pics.sd", SaveImage({{7, LayerRec(LayerBody(3, 2, px))}}));
    MakePictureLayer();
    Load({File("pics"), Dno(7), LayerPath(":W0/pic")});
    RunLoad();
    ASSERT_TRUE(errors.reports.empty()) << errors.reports[0].nId;
    TREE_NODE* pNode = Node("W0/pic");
    const LAYER* p = GetNodeLayer(pNode);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nWidth, 3);
    EXPECT_EQ(p->nHeight, 2);
    EXPECT_EQ(p->nBufWidth, 3);
    EXPECT_EQ(p->nBufHeight, 2);
    // Position, opacity and order come back as defaults, not the 33, 44, 100 and 5 set by
    // MakePictureLayer.
    EXPECT_EQ(p->llX, 0);
    EXPECT_EQ(p->llY, 0);
    EXPECT_EQ(p->nOpacity, KX_OPACITY_OPAQUE);
    EXPECT_EQ(pNode->llOrder, 1);
    ASSERT_NE(p->pOwnedPixels, nullptr);
    // The owned pixels match the record byte for byte, px.size() = 24 bytes.
    EXPECT_EQ(BYTES(p->pOwnedPixels, p->pOwnedPixels + px.size()), px);
}

TEST_F(LoadCmdTest, RecordsFromAMemorySlot)
{
    // The slot image holds a two-element int record at DNO 1 and a 1 x 1 layer at DNO 1023.
    PutSlot(3, SaveImage({{1, VarRec(IntBody({2}, {11, 12}))}, {1023, LayerRec(LayerBody(1, 1, {1, 2, 3, 4}))}}));
    MakePictureLayer();
    Load({Slot(3), Dno(1), Whole(kInts2)});
    Load({Slot(3), Dno(1023), LayerPath(":W0/pic")});
    RunLoad();
    ASSERT_TRUE(errors.reports.empty()) << errors.reports[0].nId;
    EXPECT_EQ(Ints(kInts2, 2), (std::vector<int64_t>{11, 12}));
    EXPECT_EQ(L("W0/pic")->nWidth, 1);
}

TEST_F(LoadCmdTest, ContainerRestoresEveryVariableAndEndsTheTurn)
{
    // Each sub-record names its target through wVar: kInt gets 31, kInts2 gets {41, 42}.
    WriteSave("game.sd", SaveImage({{9, ContainerRec({VarRec(IntBody({}, {31}), kInt),
                                                   VarRec(IntBody({2}, {41, 42}), kInts2)})}}));
    // No target argument; the container's own sub-records say where each value goes.
    Load({File("game"), Dno(9)});
    ASSERT_GE(EmitCommand(&b, KXCMD_ASSIGN, {ExprArg(0, MakeExprElement(kInts6, {0})), I(1, 4242)}), 0);
    RunLoad();
    ASSERT_TRUE(errors.reports.empty()) << errors.reports[0].nId;
    EXPECT_EQ(GetVarInt(kInt, 0), 31);
    EXPECT_EQ(Ints(kInts2, 2), (std::vector<int64_t>{41, 42}));
    EXPECT_EQ(GetVarInt(kInts6, 0), 9);   // the turn ended after the container
}

TEST_F(LoadCmdTest, Dno1024RestoresAllSlotsAtOnce)
{
    // Slot 0 and slot 499 get images; every other entry in the blob is empty.
    const BYTES img0 = SaveImage({{1, VarRec(IntBody({}, {1}))}});
    const BYTES img499 = SaveImage({{2, VarRec(TextBody({}, {"slot"}))}});
    std::vector<BYTES> slots(KX_SAVE_SLOT_COUNT);
    slots[0] = img0;
    slots[499] = img499;
    WriteSave("slots.sd", SaveImage({{KX_SAVE_SLOT_BLOB_DNO, SlotBlob(slots)}}));
    // Slot 7 holds 100 bytes beforehand; the blob's empty entry must clear it.
    PutSlot(7, BYTES(100, 0x55));   // was written before; empty in the blob
    Load({File("slots"), Dno(1024)});
    // Runs in the same pass after the slot restore, so unlike a container the DNO 1024 load lets
    // the script go on, and slot 499 already holds its new image.
    Load({Slot(499), Dno(2), Elem(kText, {}, EVALTYPE_TEXT)});
    RunLoad();
    ASSERT_TRUE(errors.reports.empty()) << errors.reports[0].nId;
    EXPECT_EQ(SlotBytes(0), img0);
    EXPECT_EQ(SlotBytes(499), img499);
    // Size 0 but the buffer stays allocated, which differs from a slot never written.
    EXPECT_EQ(g_anMemSlotSize[7], 0u);
    EXPECT_NE(g_apMemSlot[7], nullptr);   // the buffer stays for the next write
    EXPECT_EQ(Text(kText, 0), "slot");
}

// ---- round trips through files and slots written by the save command ----

TEST_F(LoadCmdTest, SavedFilesAndSlotsLoadBack)
{
    // Emits an assignment of value to target; bType gives the value's evaluation type.
    const auto let = [&](EXPR_BYTES target, EXPR_BYTES value, uint8_t bType = EVALTYPE_INT) {
        ASSERT_GE(EmitCommand(&b, KXCMD_ASSIGN, {ExprArg(0, target), ExprArg(1, value, bType)}), 0);
    };
    const auto save = [&](std::vector<BUILDER_ARG> args) { ASSERT_GE(EmitCommand(&b, KXCMD_SAVE, args), 0); };
    MakePictureLayer();
    let(MakeExprElement(kInts23, {0, 1}), MakeExprInt(5));
    let(MakeExprVar(kText), MakeExprText("saved text"), EVALTYPE_TEXT);
    // Saves by DNO collect records; the save naming a file or slot then writes the collected
    // records, here DNOs 1 to 4 into RoundTrip.
    save({Dno(1), Whole(kInts23)});
    save({Dno(2), LayerPath(":W0/pic")});
    save({Dno(3), I(6, 1)});   // every int64 variable of class 1
    save({Dno(4), Elem(kText, {}, EVALTYPE_TEXT)});
    save({File("RoundTrip")});
    // DNO 4 collected again for slot 4, then all slots written as one blob into the file "slots".
    save({Dno(4), Elem(kText, {}, EVALTYPE_TEXT)});
    save({Slot(4)});
    save({Slot(KX_SAVE_SLOT_ALL)});
    save({File("slots")});
    // Everything changes, then comes back.
    let(MakeExprElement(kInts23, {0, 1}), MakeExprInt(77));
    let(MakeExprVar(kInt), MakeExprInt(1));
    let(MakeExprVar(kText), MakeExprText("changed"), EVALTYPE_TEXT);
    let(MakeExprElement(kTexts, {2}), MakeExprText("changed"), EVALTYPE_TEXT);
    Layer({T(LAYER_ARG_PATH, ":W0/pic"), I(LAYER_ARG_X, 90)});
    // "roundtrip" in lower case opens the file saved as "RoundTrip".
    Load({File("roundtrip"), Dno(1), Whole(kInts23)});
    Load({File("roundtrip"), Dno(2), LayerPath(":W0/pic")});
    // The slot blob comes back before slot 4 is read; the next line then reads the text saved at
    // DNO 4 from slot 4.
    Load({File("slots"), Dno(KX_SAVE_SLOT_BLOB_DNO)});
    Load({Slot(4), Dno(4), Elem(kTexts, {2}, EVALTYPE_TEXT)});
    // The class-1 container from DNO 3 restores kInt to 7, its value before it was set to 1.
    Load({File("roundtrip"), Dno(3)});
    RunLoad();
    ASSERT_TRUE(errors.reports.empty()) << errors.reports[0].nId;
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].strText;
    // Element 1 holds the 5 assigned before the save; the 77 assigned afterwards is gone.
    EXPECT_EQ(Ints(kInts23, 6), (std::vector<int64_t>{9, 5, 9, 9, 9, 9}));
    EXPECT_EQ(GetVarInt(kInt, 0), 7);   // from the container
    EXPECT_EQ(Text(kTexts, 2), "saved text");
    // Nothing loads into kText, so it keeps "changed"; slot 4's text went into kTexts[2].
    EXPECT_EQ(Text(kText, 0), "changed");
    const LAYER* p = L("W0/pic");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nWidth, 2);
    // X comes back as 0: the load resets the position rather than keeping 90 or the saved 33.
    EXPECT_EQ(p->llX, 0);
    // Pixel (1, 1) is the fourth colour of pic.bmp, so the saved pixels came back.
    EXPECT_EQ(Px(p, 1, 1) & 0xFFFFFF, 0xA0B0C0u);
}

// System variables load as user variables do: a record saved from one (an element, a whole
// array, a double) loads back into it from a file and from a slot, alone or in a container, and
// the script goes on.
TEST_F(LoadCmdTest, SystemVariablesLoadBack)
{
    constexpr uint16_t kClock = 1, kPi = 10, kWords = 12;
    const auto save = [&](std::vector<BUILDER_ARG> args) { ASSERT_GE(EmitCommand(&b, KXCMD_SAVE, args), 0); };
    save({Dno(1), Elem(kClock, {1})});
    save({Dno(2), Whole(kWords)});
    save({Dno(3), Elem(kPi, {}, EVALTYPE_FLOAT)});
    save({File("system")});
    save({Dno(1), Elem(kClock, {1})});
    save({Slot(2)});
    // A container that gives an int64 scalar to variable 2 and five int64 values to kClock.
    WriteSave("box.sd", SaveImage({{5, ContainerRec({VarRec(IntBody({}, {3}), 2), VarRec(IntBody({5}, {1, 2, 3, 4, 5}), kClock)})}}));
    Load({File("system"), Dno(1), Elem(kClock, {1})});
    Load({File("system"), Dno(2), Whole(kWords)});
    Load({File("system"), Dno(3), Elem(kPi, {}, EVALTYPE_FLOAT)});
    Load({Slot(2), Dno(1), Elem(kClock, {1})});
    // Placed between the slot load and the container: 4242 in kInt shows the plain loads let the
    // script go on, while the container after it may end the turn without undoing the mark.
    MarkAfter();
    Load({File("box"), Dno(5)});
    RunLoad();
    ASSERT_TRUE(errors.reports.empty()) << errors.reports[0].nId;
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].strText;
    EXPECT_EQ(GetVarInt(kInt, 0), 4242);
}

// ---- damaged files and wrong targets: each refused, the target unchanged ----

struct HOSTILE_CASE {
    const char* pszName;
    std::function<BYTES()> make;      // the save file "bad.sd"; empty: no file
    std::vector<BUILDER_ARG> args;    // after File("bad") unless bSlot
    int nError;                       // expected fatal report, or 0
    int nBox;                         // expected box text, or -1
    bool bSlot = false;               // the image goes into slot 5 instead of the file
};

// A file with a single record at DNO 1, the DNO every damaged case asks for.
BYTES OneVar(const BYTES& body) { return SaveImage({{1, VarRec(body)}}); }
BYTES OneLayer(const BYTES& body) { return SaveImage({{1, LayerRec(body)}}); }
// One int64 record of DNO 1 with a change made to the record or to the file.
BYTES Damaged(const std::function<void(REC&)>& change, SAVE_BUILDER_OPTIONS opt = {})
{
    // The record starts as a valid scalar int of 5; change damages it before the file is built.
    REC r = VarRec(IntBody({}, {5}));
    change(r);
    return SaveImage({{1, r}}, opt);
}
SAVE_BUILDER_OPTIONS Opt(const std::function<void(SAVE_BUILDER_OPTIONS&)>& change)
{
    SAVE_BUILDER_OPTIONS o;
    change(o);
    return o;
}

std::vector<HOSTILE_CASE> HostileCases()
{
    // A valid file, used where only the arguments are wrong.
    const BYTES good = OneVar(IntBody({}, {5}));
    // Each call returns a fresh argument list: DNO 1 into kInt, or DNO 1 into the picture layer.
    const auto el = [] { return std::vector<BUILDER_ARG>{Dno(1), Elem(kInt)}; };
    const auto pic = [] { return std::vector<BUILDER_ARG>{Dno(1), LayerPath(":W0/pic")}; };
    std::vector<HOSTILE_CASE> v;
    const auto none = [](REC&) {};
    // Cases with nError 0 expect only a message box and no fatal report; the others expect one
    // fatal report and, where nBox is not -1, a box too.
    v.push_back({"bad magic", [=] { return Damaged(none, Opt([](auto& o) { o.strMagic = "KXSX"; })); }, el(),
                 KX_ERR_SAVE_MAGIC, -1});
    // Three bytes are shorter than the magic itself and give the same magic error as a wrong one.
    v.push_back({"three bytes", [] { return BYTES{'K', 'X', 'S'}; }, el(), KX_ERR_SAVE_MAGIC, -1});
    v.push_back({"bad version", [=] { return Damaged(none, Opt([](auto& o) { o.nVersion = 479; })); }, el(),
                 KX_ERR_SAVE_VERSION, -1});
    // Damage found while reading or unpacking shows a box instead of a fatal report.
    v.push_back({"cut inside the table", [=] { return Damaged(none, Opt([](auto& o) { o.llTruncate = 100; })); }, el(), 0,
                 TXT_LOAD_UNCOMPRESS_ERROR});
    v.push_back({"offset beyond the end",
                 [=] { return Damaged(none, Opt([](auto& o) { o.rawOffsets = {{1, 0x7FFFFFF0}}; })); }, el(), 0,
                 TXT_LOAD_UNCOMPRESS_ERROR});
    v.push_back({"offset inside the header", [=] { return Damaged(none, Opt([](auto& o) { o.rawOffsets = {{1, 8}}; })); },
                 el(), 0, TXT_LOAD_UNCOMPRESS_ERROR});
    v.push_back({"packed bytes cut", [=] { return Damaged([](REC& r) { r.llTruncatePacked = 3; }); }, el(), 0,
                 TXT_LOAD_SNP_UNCOMPRESS_ERROR});
    v.push_back({"raw size above what the body gives", [=] { return Damaged([](REC& r) { r.llRawRawSize = 2000000000; }); },
                 el(), 0,
                 TXT_LOAD_SNP_UNCOMPRESS_ERROR});
    v.push_back({"raw size below what the body gives", [=] { return Damaged([](REC& r) { r.llRawRawSize = 8; }); }, el(), 0,
                 TXT_LOAD_SNP_UNCOMPRESS_ERROR});
    v.push_back({"packed bytes not Snappy",
                 [=] { return Damaged([](REC& r) { r.bPackedGiven = true; r.packedBytes = BYTES(20, 0xFF); }); }, el(), 0,
                 TXT_LOAD_SNP_UNCOMPRESS_ERROR});
    v.push_back({"unknown record kind", [=] { return Damaged([](REC& r) { r.nKind = 7; r.nCodec = SB_CODEC_SNAPPY; }); },
                 el(), KX_ERR_SAVE_INTERNAL, -1});
    // Type 4 lies just outside the valid 1..3.
    v.push_back({"type outside 1..3", [] { return OneVar(MakeSaveVarBodyRaw(4, {}, -1, BYTES(8, 1))); }, el(), KX_ERR_SAVE_INTERNAL, -1});
    v.push_back({"nine dimensions", [] { return OneVar(IntBody({1, 1, 1, 1, 1, 1, 1, 1, 1}, {1})); },
                 {Dno(1), Whole(kInts6)}, KX_ERR_SAVE_INTERNAL, -1});
    // 40,000,008 is eight bytes above the 40,000,000 limit the case name gives.
    v.push_back({"value size above 40,000,000", [] { return OneVar(IntBodySized({}, {1}, 40000008)); }, el(),
                 KX_ERR_SAVE_VALUE_SIZE, -1});
    // Dims {6} give 6 x 8 = 48 bytes, but seven values are written and the size says 56.
    v.push_back({"value size not count x 8", [] { return OneVar(IntBodySized({6}, {1, 2, 3, 4, 5, 6, 7}, 56)); },
                 {Dno(1), Whole(kInts6)}, KX_ERR_SAVE_VALUE_SIZE, -1});
    // A single element takes one 8-byte value; a size of 16 carries two.
    v.push_back({"element target with value size 16", [] { return OneVar(IntBodySized({}, {1, 2}, 16)); }, el(),
                 KX_ERR_SAVE_VALUE_SIZE, -1});
    // The size says 800 while the body holds 8 value bytes.
    v.push_back({"value size beyond the body", [] { return OneVar(IntBodySized({}, {1}, 800)); }, el(), KX_ERR_SAVE_VALUE_SIZE, -1});
    v.push_back({"body shorter than its type", [] { return OneVar(BYTES{1, 0, 0}); }, el(), KX_ERR_SAVE_VALUE_SIZE, -1});
    v.push_back({"text length beyond the body",
                 [] { return OneVar(MakeSaveVarBodyRaw(KX_VAR_TYPE_STRING, {}, -1, {0xA0, 0x86, 0x01, 0, 'a', 'b', 'c'})); },
                 {Dno(1), Elem(kText, {}, EVALTYPE_TEXT)}, 0, TXT_LOAD_BAD_SAVE_FILE});
    // Both shapes hold six elements, so the element count fits and only the sizes per dimension
    // differ.
    v.push_back({"2 x 3 into 3 x 2", [] { return OneVar(IntBody({2, 3}, {1, 2, 3, 4, 5, 6})); },
                 {Dno(1), Whole(kInts32)}, KX_ERR_SAVE_DIM_SIZE, -1});
    // Two dimensions into a one-dimensional array give the dimension-count error, not the size
    // error.
    v.push_back({"2 x 3 into one dimension", [] { return OneVar(IntBody({2, 3}, {1, 2, 3, 4, 5, 6})); },
                 {Dno(1), Whole(kInts6)}, KX_ERR_SAVE_DIMS, -1});
    v.push_back({"array into an element", [] { return OneVar(IntBody({2}, {1, 2})); }, el(), KX_ERR_SAVE_DIMS, -1});
    v.push_back({"layer record into a variable", [] { return OneLayer(LayerBody(1, 1, {1, 2, 3, 4})); }, el(),
                 KX_ERR_SAVE_LAYER_INTO_VAR, -1});
    // A valid variable record, refused only because the target is a layer.
    v.push_back({"variable record into a layer", [=] { return good; }, pic(), KX_ERR_SAVE_VAR_INTO_LAYER, -1});
    v.push_back({"layer block of 1679", [] { return OneLayer(LayerBody(1, 1, {1, 2, 3, 4}, 1679)); }, pic(),
                 KX_ERR_SAVE_LAYER_BLOCK, -1});
    v.push_back({"layer width 0", [] { return OneLayer(LayerBody(0, 1, {})); }, pic(), KX_ERR_SAVE_LAYER_BLOCK, -1});
    v.push_back({"layer width -1", [] { return OneLayer(LayerBody(-1, 1, {}, 1680, 0)); }, pic(),
                 KX_ERR_SAVE_LAYER_BLOCK, -1});
    v.push_back({"layer height 0", [] { return OneLayer(LayerBody(1, 0, {})); }, pic(), KX_ERR_SAVE_LAYER_BLOCK, -1});
    // P = 8193 x 4 agrees with the width, so only the width is too large; this gives both a fatal
    // report and the size box.
    v.push_back({"layer width 8193", [] { return OneLayer(LayerBody(8193, 1, {}, 1680, 8193 * 4)); }, pic(),
                 KX_ERR_LAYER_NO_MEMORY, TXT_CG_SIZE_TOO_LARGE});
    // 8192 x 4 x 131072 = 2^32, which is 0 in 32 bits and would agree with P = 0; the case passes
    // only if the product is checked without that wrap.
    v.push_back({"w x 4 x h wrapping to 0 in 32 bits", [] { return OneLayer(LayerBody(8192, 131072, {}, 1680, 0)); },
                 pic(), KX_ERR_SAVE_LAYER_BLOCK, -1});
    // A 2 x 2 layer needs 2 x 4 x 2 = 16 bytes, but P says 8 and only a 2 x 1 row of pixels is
    // given.
    v.push_back({"P not w x 4 x h", [] { return OneLayer(LayerBody(2, 2, Pixels(2, 1), KX_LAYER_RECORD_SIZE, 8)); }, pic(),
                 KX_ERR_SAVE_LAYER_BLOCK, -1});
    // A raw size near 2^32 claimed for four pixel bytes.
    v.push_back({"layer raw size beyond any zlib ratio",
                 [] {
                     REC r = LayerRec(LayerBody(1, 1, {1, 2, 3, 4}));
                     r.llRawRawSize = 0xFFFFFFF0;
                     return SaveImage({{1, r}});
                 },
                 pic(), 0,
                 TXT_LOAD_UNCOMPRESS_ERROR});
    // The sub-record claims 5000 packed bytes, far more than the container holds.
    v.push_back({"container sub-record overrunning",
                 [] {
                     REC sub = VarRec(IntBody({}, {1}), kInt);
                     sub.llRawPacked = 5000;
                     return SaveImage({{1, ContainerRec({sub})}});
                 },
                 {Dno(1)}, KX_ERR_SAVE_INTERNAL, -1});
    // Variable 60000 is not defined by RunLoad.
    v.push_back({"container naming an absent variable",
                 [] { return SaveImage({{1, ContainerRec({VarRec(IntBody({}, {1}), 60000)})}}); }, {Dno(1)},
                 KX_ERR_SAVE_INTERNAL, -1});
    // A system variable is checked as a user variable is: pi is a double.
    v.push_back({"container giving an int64 to a double system variable",
                 [] { return SaveImage({{1, ContainerRec({VarRec(IntBody({}, {1}), 10)})}}); }, {Dno(1)},
                 KX_ERR_SAVE_TYPE, -1});
    // Containers may hold variable records only.
    v.push_back({"container holding a layer record",
                 [] { return SaveImage({{1, ContainerRec({LayerRec(LayerBody(1, 1, {1, 2, 3, 4}))})}}); }, {Dno(1)},
                 KX_ERR_SAVE_INTERNAL, -1});
    // Null make writes no file.
    v.push_back({"missing file", nullptr, el(), KX_ERR_SAVE_NO_FILE, -1});
    // The file is valid; only the DNO falls outside the accepted range.
    v.push_back({"DNO 0", [=] { return good; }, {Dno(0), Elem(kInt)}, KX_ERR_ARG_RANGE, -1});
    v.push_back({"DNO 1025", [=] { return good; }, {Dno(1025), Elem(kInt)}, KX_ERR_ARG_RANGE, -1});
    // The offset points six bytes before the end of the good image, so the record cannot fit in
    // the slot.
    v.push_back({"slot offset beyond the slot",
                 [=] { return Damaged(none, Opt([&](auto& o) { o.rawOffsets = {{1, uint32_t(good.size()) - 6}}; })); },
                 {Slot(5), Dno(1), Elem(kInt)}, 0, TXT_LOAD_UNCOMPRESS_ERROR, true});
    v.push_back({"slot packed size beyond the slot", [=] { return Damaged([](REC& r) { r.llRawPacked = 1000; }); },
                 {Slot(5), Dno(1), Elem(kInt)}, 0, TXT_LOAD_SNP_UNCOMPRESS_ERROR, true});
    // A version the file case refuses is refused the same way in a slot.
    v.push_back({"slot image of another version", [=] { return Damaged(none, Opt([](auto& o) { o.nVersion = 1; })); },
                 {Slot(5), Dno(1), Elem(kInt)},
                 KX_ERR_SAVE_VERSION, -1, true});
    // No image is put, so slot 6 stays null from SetUp and counts as missing.
    v.push_back({"slot never written", nullptr, {Slot(6), Dno(1), Elem(kInt)}, KX_ERR_SAVE_NO_FILE, -1, true});
    // Slot 499 loads in another test, so 500 is the first number refused.
    v.push_back({"slot 500", nullptr, {Slot(500), Dno(1), Elem(kInt)}, KX_ERR_ARG_RANGE, -1, true});
    // bSlot keeps File("bad") out, so the command gets neither a file nor a slot.
    v.push_back({"neither file nor slot", nullptr, {Dno(1), Elem(kInt)}, KX_ERR_SAVE_NO_FILE, -1, true});
    return v;
}

TEST_F(LoadCmdTest, DamagedFilesAreRefusedWithTheirError)
{
    for (const HOSTILE_CASE& c : HostileCases()) {
        SCOPED_TRACE(c.pszName);
        // Each case starts again from a fresh script and layer tree.
        Reset();
        // Removes a file left by the case before, so a case without make finds none; a failure
        // because no file exists is ignored.
        std::remove((dir.strNative + "/save/bad.sd").c_str());
        if (c.make) {
            if (c.bSlot)
                PutSlot(5, c.make());
            else
                WriteSave("bad.sd", c.make());
        }
        MakePictureLayer();
        std::vector<BUILDER_ARG> args = c.args;
        // File cases name the file first, ahead of the case's own arguments.
        if (!c.bSlot) args.insert(args.begin(), File("bad"));
        Load(args);
        // kInt must still be 7 after the pass, so the mark proves the refused load ended the turn.
        MarkAfter();
        RunLoad();
        if (c.nError) {
            ASSERT_NO_FATAL_FAILURE(ExpectOneFatalError(errors, c.nError, c.pszName));
        } else {
            // Box-only cases must leave no fatal report at all.
            EXPECT_TRUE(errors.reports.empty()) << errors.reports[0].nId;
        }
        if (c.nBox >= 0) {
            EXPECT_TRUE(HasBox(c.nBox)) << (boxes.boxes.empty() ? "no box" : boxes.boxes[0].strText);
        }
        // Nothing restored, the command ended the turn, the layer untouched.
        EXPECT_EQ(GetVarInt(kInt, 0), 7);
        EXPECT_EQ(Ints(kInts6, 6), std::vector<int64_t>(6, 9));
        EXPECT_EQ(Text(kText, 0), "old");
        // The picture layer keeps its width 2 and X 33 from MakePictureLayer.
        ASSERT_NE(L("W0/pic"), nullptr);
        EXPECT_EQ(L("W0/pic")->nWidth, 2);
        EXPECT_EQ(L("W0/pic")->llX, 33);
    }
}

TEST_F(LoadCmdTest, FileNamesAreCheckedBeforeAnyRead)
{
    // No save file is written, so each error proves the name was refused before any read.
    const struct {
        const char* pszName;
        int nError;
    } cases[] = {{"dir/game", KX_ERR_SAVE_NAME_SLASH},
                 {"dir\\game", KX_ERR_SAVE_NAME_SLASH},
                 {"abcdefghijklmnopqrstuvwxyz0123456", KX_ERR_SAVE_NAME_LONG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        Reset();
        Load({File(c.pszName), Dno(1), Elem(kInt)});
        RunLoad();
        ASSERT_NO_FATAL_FAILURE(ExpectOneFatalError(errors, c.nError, c.pszName));
    }
}

// A damaged slot blob leaves every slot as it was, also those before the damage.
TEST_F(LoadCmdTest, DamagedSlotBlobChangesNoSlot)
{
    const BYTES img = SaveImage({{1, VarRec(IntBody({}, {1}))}});
    // Slots 0 and 1 hold an image; the change is made to the entry of slot 1.
    const auto blob = [&](const std::function<void(std::vector<SLOT_BLOB_ENTRY>&)>& change) {
        std::vector<SLOT_BLOB_ENTRY> entries(KX_SAVE_SLOT_COUNT);
        entries[0].image = entries[1].image = img;
        change(entries);
        return MakeSlotBlobRecord(entries);
    };
    const struct {
        const char* pszName;
        REC blob;
    } cases[] = {
        {"S larger than the data gives", blob([&](auto& e) { e[1].llRawS = int64_t(img.size()) + 1; })},
        {"S beyond any zlib ratio", blob([](auto& e) { e[1].llRawS = 0xFFFFFF00; })},
        {"Z beyond the blob", blob([](auto& e) { e[1].llRawZ = 0x7FFFFFFF; })},
        {"S 0 with Z not 0", blob([](auto& e) { e[1].llRawS = 0; })},
        {"garbage in place of zlib data", blob([](auto& e) { e[1].bGarbage = true; })},
        {"entries end early", blob([](auto& e) { e.resize(3); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        Reset();
        // Slot 0 gets 64 bytes of 0x11 that the blob's valid slot-0 image would replace.
        FreeSlots();
        PutSlot(0, BYTES(64, 0x11));
        WriteSave("slots.sd", SaveImage({{KX_SAVE_SLOT_BLOB_DNO, c.blob}}));
        Load({File("slots"), Dno(1024)});
        RunLoad();
        // A damaged blob shows a box and gives no fatal report.
        EXPECT_TRUE(errors.reports.empty());
        EXPECT_TRUE(HasBox(TXT_LOAD_SLOTS_ERROR));
        // Slot 0 is unchanged although its entry comes before the damage, so nothing is written
        // until every entry has been read.
        EXPECT_EQ(SlotBytes(0), BYTES(64, 0x11));
        // Slot 1, emptied by FreeSlots, is still empty.
        EXPECT_EQ(g_anMemSlotSize[1], 0u);
    }
}

}  // namespace
