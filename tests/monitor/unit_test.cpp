// The monitor's layout values and the decoding of the radio's replies.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Harnel.h"
#include "testsupport.h"

namespace {

// The initialisers fill want by position, so the nine numbers must stay in the order in which
// Geometry declares its members.
struct ScreenCase {
    int cxScreen, cyScreen, cxVScroll, cyCaption;
    Geometry want;  // scrollBarWidth, margin, width, height, y, x, dateColumn, row, list
};

// The expected values hang together: the width is the screen less two margins (240 - 2 * 10 =
// 220), the window is centred from top to bottom ((320 - 245) / 2 = 37) and the list is a whole
// number of rows (171 = 9 * 19, 304 = 8 * 38, 100 = 4 * 25). The second screen is the first one
// doubled, yet it gets 8 rows instead of 9, so its list is not simply twice as high.
TEST(Geometry, FollowsTheScreen) {
    const ScreenCase cases[] = {
        {240, 320, 13, 26, {13, 10, 220, 245, 37, 10, 75, 19, 171}},
        {480, 640, 26, 52, {26, 20, 440, 490, 75, 20, 150, 38, 304}},
        {320, 240, 13, 26, {13, 10, 300, 183, 28, 10, 102, 25, 100}},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cxScreen << " x " << c.cyScreen);
        Geometry g = {};
        ComputeScrollGeometry(&g, c.cxVScroll);
        ComputeWindowGeometry(&g, c.cxScreen, c.cyScreen);
        // The list height is worked out from the values already in g, so this call comes after the
        // two that fill them.
        g.listHeight = ComputeListHeight(g, c.cyCaption);
        EXPECT_EQ(g.scrollBarWidth, c.want.scrollBarWidth);
        EXPECT_EQ(g.margin, c.want.margin);
        EXPECT_EQ(g.windowWidth, c.want.windowWidth);
        EXPECT_EQ(g.windowHeight, c.want.windowHeight);
        EXPECT_EQ(g.windowY, c.want.windowY);
        EXPECT_EQ(g.windowX, c.want.windowX);
        EXPECT_EQ(g.dateColumnWidth, c.want.dateColumnWidth);
        EXPECT_EQ(g.rowHeight, c.want.rowHeight);
        EXPECT_EQ(g.listHeight, c.want.listHeight);
    }
}

// One answer of the radio. Deliver builds all 32 bytes whatever the size is, and the size then
// decides how many of them the callback can see.
struct Reply {
    DWORD code;
    DWORD size;  // bytes the reply carries; 0 with no data at all
    DWORD params, areaWord, cellWord;
};

const DWORD Ok = RIL_RESULT_OK;
// A reply counts only with both bits set; the cases with one of them, or neither, expect the
// record untouched.
const DWORD Valid = RIL_PARAM_CTI_LOCATIONAREACODE | RIL_PARAM_CTI_CELLID;

// Hands REPLY to the callback as the radio layer would, its last byte right
// before a page that cannot be read, so that reading past it would crash.
void Deliver(const Reply& reply) {
    // The two pages are made at the first delivery and used again by the later ones.
    static BYTE* pages = nullptr;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    DWORD page = info.dwPageSize;
    if (pages == nullptr) {
        pages = (BYTE*)VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        DWORD old;
        // Protection works on whole pages, so the data is pushed up against the second page rather
        // than the guard moved to the data.
        VirtualProtect(pages + page, page, PAGE_NOACCESS, &old);
    }
    BYTE full[32] = {};
    // The area word lies at bytes 16 to 19 and the cell word at bytes 20 to 23. A reply of 24
    // bytes is therefore the shortest that holds both, and one of 23 lacks the last byte of the
    // cell.
    DWORD words[] = {32, reply.params, 0, 0, reply.areaWord, reply.cellWord, 0, 0};
    memcpy(full, words, sizeof full);
    // The size may be at most 32, the length of full. With pages of 4096 bytes, a reply of 24
    // starts at offset 4072 and its last byte is at 4095.
    BYTE* data = pages + page - reply.size;
    memcpy(data, full, reply.size);
    RadioResultCallback(reply.code, 1, reply.size ? data : nullptr, reply.size, 0);
}

// The record is set to before, the replies arrive in order with no pass between them, and the
// result must equal after.
struct CallbackCase {
    const char* what;
    CellStateRecord before;
    std::vector<Reply> replies;
    CellStateRecord after;
};

// The cell keeps its low 16 bits (0x00012345 gives 0x2345) and the area has its two bytes swapped
// (0x1234 gives 0x3412). Higher bits of the area word are not masked off but added in: 0x00AB1234
// gives 0xAB12 + 0x3400 = 0xDF12, where a bitwise or would give 0xBF12.
TEST(RadioResultCallback, DecodesAndMarksChanges) {
    const CallbackCase cases[] = {
        {"first reply after start",
         {0, 0, 0},
         {{Ok, 32, Valid, 0x1234, 0x00012345}},
         {0x2345, 0x3412, 1}},
        {"area word above 16 bits", {0, 0, 0}, {{Ok, 32, Valid, 0x00AB1234, 7}}, {7, 0xDF12, 1}},
        {"only the area changes", {7, 0x3412, 0}, {{Ok, 32, Valid, 0x1235, 7}}, {7, 0x3512, 1}},
        {"only the cell changes", {7, 0x3412, 0}, {{Ok, 32, Valid, 0x1234, 8}}, {8, 0x3412, 1}},
        {"the stored cell again", {7, 0x3412, 0}, {{Ok, 32, Valid, 0x1234, 7}}, {7, 0x3412, 0}},
        // A reply only marks a change; only a pass takes the mark away.
        {"B twice before a pass",
         {7, 0x3412, 0},
         {{Ok, 32, Valid, 0x1234, 9}, {Ok, 32, Valid, 0x1234, 9}},
         {9, 0x3412, 1}},
        {"the stored cell again before a pass",
         {7, 0x3412, 1},
         {{Ok, 32, Valid, 0x1234, 7}},
         {7, 0x3412, 1}},
        {"area bit only", {7, 0x3412, 1}, {{Ok, 32, 0x4, 0x1, 1}}, {7, 0x3412, 1}},
        {"cell bit only", {7, 0x3412, 1}, {{Ok, 32, 0x8, 0x1, 1}}, {7, 0x3412, 1}},
        {"neither bit", {7, 0x3412, 1}, {{Ok, 32, 0x33, 0x1, 1}}, {7, 0x3412, 1}},
        {"a failed request",
         {7, 0x3412, 0},
         {{RIL_RESULT_ERROR, 32, Valid, 0x1, 1}},
         {7, 0x3412, 0}},
        {"radio off", {7, 0x3412, 0}, {{RIL_RESULT_RADIOOFF, 32, Valid, 0x1, 1}}, {7, 0x3412, 0}},
        {"no data", {7, 0x3412, 0}, {{Ok, 0, Valid, 0x1, 1}}, {7, 0x3412, 0}},
        {"too short for the cell word", {7, 0x3412, 0}, {{Ok, 23, Valid, 0x1, 1}}, {7, 0x3412, 0}},
        {"just long enough", {7, 0x3412, 0}, {{Ok, 24, Valid, 0x0100, 1}}, {1, 0x0001, 1}},
    };
    for (const CallbackCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The callback works on this global record, so each case overwrites all of it and takes
        // nothing over from the case before.
        CellState = c.before;
        for (const Reply& reply : c.replies) {
            Deliver(reply);
        }
        EXPECT_EQ(CellState.cellId, c.after.cellId);
        EXPECT_EQ(CellState.lac, c.after.lac);
        EXPECT_EQ(CellState.changed, c.after.changed);
    }
    // Leaves an empty record for whatever test runs next in this process.
    CellState = {};
}

// The resources of Harnel.exe, as the platform reads them.
class Resources : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::wstring path = OwnFolder() + L"Harnel.exe";
        // Loaded as data, the program's code does not run and only its resources can be reached.
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    // Copies a resource out, or returns nothing when it is missing, so that a size check fails
    // before any byte is indexed. FindResourceW takes the name before the type, the reverse of the
    // order here.
    static std::vector<BYTE> Raw(const WCHAR* type, const WCHAR* name) {
        HRSRC found = FindResourceW(module, name, type);
        if (found == nullptr) {
            return {};
        }
        const BYTE* data = (const BYTE*)LockResource(LoadResource(module, found));
        return std::vector<BYTE>(data, data + SizeofResource(module, found));
    }
    // Reads a little-endian word; i + 1 must be inside b.
    static WORD At(const std::vector<BYTE>& b, size_t i) { return (WORD)(b[i] | b[i + 1] << 8); }
    static HMODULE module;
};
HMODULE Resources::module;

TEST_F(Resources, AreTheMonitorsOwn) {
    // Must stop the test here: with a null module the lookups would search the test program
    // itself.
    ASSERT_NE(module, nullptr);

    // Icon 101: a 32 x 32 and a 16 x 16 image of 256 colours.
    std::vector<BYTE> icons = Raw(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    // A header of 6 bytes and an entry of 14 for each image, 34 in all; the entries start at 6 and
    // 20.
    ASSERT_EQ(icons.size(), 6u + 2 * 14);
    EXPECT_EQ(At(icons, 4), 2);
    for (int i = 0; i < 2; i++) {
        const size_t entry = 6 + 14 * i;
        SCOPED_TRACE(i);
        EXPECT_EQ(icons[entry], i == 0 ? 32 : 16);      // width
        EXPECT_EQ(icons[entry + 1], i == 0 ? 32 : 16);  // height
        EXPECT_EQ(At(icons, entry + 6), 8);             // bits a pixel
    }

    // Zeroed, so a missing string compares as empty text.
    WCHAR className[16] = {};
    LoadStringW(module, 2, className, 16);
    EXPECT_STREQ(className, L"HARNEL");

    // Accelerator table 2: Control+A gives 40002, Control+Q gives 40000, virtual keys.
    std::vector<BYTE> keys = Raw(RT_ACCELERATOR, MAKEINTRESOURCEW(2));
    // Two entries of 8 bytes: flags, key and command are words at offsets 0, 2 and 4 of each.
    ASSERT_EQ(keys.size(), 16u);
    EXPECT_EQ(At(keys, 0), FVIRTKEY | FCONTROL);
    EXPECT_EQ(At(keys, 2), 'A');
    EXPECT_EQ(At(keys, 4), 40002);
    EXPECT_EQ(At(keys, 8), 0x80 | FVIRTKEY | FCONTROL);  // the last entry
    EXPECT_EQ(At(keys, 10), 'Q');
    EXPECT_EQ(At(keys, 12), 40000);

    // The two bytes are the little-endian word 1.
    EXPECT_EQ(Raw(L"CEUX", L"HI_RES_AWARE"), (std::vector<BYTE>{1, 0}));
}

}  // namespace
