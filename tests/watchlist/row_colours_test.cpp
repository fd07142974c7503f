/*
 * Checks RowColourStore, which keeps text and background colours per row of each list window and
 * answers the list's custom-draw requests from them. set_row_colour records a colour, requests a
 * repaint of that list through request_repaint, and hooks the parent window through install_hook
 * once. custom_draw_answer then decides, by draw stage, list, row and item state, whether the row
 * draws by default with or without its stored colours. The last test checks that a paint on one
 * thread waits while another thread's write is in progress.
 */
#include "watchlist/row_colours.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/thread_state.h"
#include "watchlist/allocation_pause.h"

namespace korvane {
namespace {

// The addresses of these ints serve only as three distinct window handles.
int parent_window, table_list, other_list;
const WindowId kParent = &parent_window;
const WindowId kList = &table_list;
const WindowId kOther = &other_list;

using namespace std::chrono_literals;

// Each set_row_colour requests one repaint of the list it changed.
TEST(RowColours, OnePassStoresGreenRedGreen) {
    RowColourStore store;
    int repaints = 0;
    store.request_repaint = [&](WindowId list) {
        EXPECT_EQ(list, kList);
        ++repaints;
    };
    store.set_row_colour(kParent, kList, 0, kColourGreen, kColourDefault);
    store.set_row_colour(kParent, kList, 1, kColourRed, kColourDefault);
    store.set_row_colour(kParent, kList, 2, kColourGreen, kColourDefault);
    EXPECT_EQ(repaints, 3);
    const Colour expected[] = {kColourGreen, kColourRed, kColourGreen};
    for (int row = 0; row < 3; ++row) {
        const CustomDrawAnswer a = store.custom_draw_answer(kDrawItemPrepaint, kList, row, 0);
        EXPECT_TRUE(a.answered);
        EXPECT_EQ(a.result, kDoDefault);
        EXPECT_TRUE(a.write_colours);
        EXPECT_EQ(a.text, expected[row]);
        EXPECT_EQ(a.background, kColourDefault);
    }
}

// Setting row 5 first grows the list's array to six entries and leaves rows 0 to 4 unset. An unset
// row and a row past the end are both answered without colours.
TEST(RowColours, GapsAreUnsetAndBeyondTheEndDrawsDefault) {
    RowColourStore store;
    store.set_row_colour(kParent, kList, 5, kColourRed, kColourDefault);
    const auto rows = store.rows_of(kList);
    ASSERT_EQ(rows.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(rows[i].set);
    EXPECT_TRUE(rows[5].set);
    EXPECT_FALSE(store.custom_draw_answer(kDrawItemPrepaint, kList, 2, 0).write_colours);
    const CustomDrawAnswer beyond = store.custom_draw_answer(kDrawItemPrepaint, kList, 9, 0);
    EXPECT_TRUE(beyond.answered);
    EXPECT_FALSE(beyond.write_colours);
    // A store that shrinks never exists: recolouring a low row keeps the longer array.
    store.set_row_colour(kParent, kList, 1, kColourGreen, kColourDefault);
    EXPECT_EQ(store.rows_of(kList).size(), 6u);
}

// Only the exact combination of selected, focused and keyboard cues leaves the row to the
// selection colours. Dropping any of the three, or adding another bit such as 0x4, draws the
// stored colours.
TEST(RowColours, ItemStateDecidesBetweenSelectionAndStoredColours) {
    RowColourStore store;
    store.set_row_colour(kParent, kList, 0, kColourGreen, kColourDefault);
    const struct {
        uint32_t state;
        bool stored;
    } cases[] = {
        {kItemSelected | kItemFocus | kItemKeyboardCues, false},
        {kItemSelected | kItemFocus, true},  // 0x11: keyboard cues hidden
        {kItemSelected, true},
        {kItemFocus | kItemKeyboardCues, true},
        {0, true},
        {kItemSelected | kItemFocus | kItemKeyboardCues | 0x4, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.custom_draw_answer(kDrawItemPrepaint, kList, 0, c.state).write_colours,
                  c.stored)
            << std::hex << c.state;
    }
}

// The whole-list prepaint stage asks for per-item notifications for any list, even one never
// coloured. Item stages for an unknown list, and other stages, are left unanswered.
TEST(RowColours, StagesAndUnknownListsAreLeftToTheDefault) {
    RowColourStore store;
    const CustomDrawAnswer pre = store.custom_draw_answer(kDrawPrepaint, kOther, 0, 0);
    EXPECT_TRUE(pre.answered);
    EXPECT_EQ(pre.result, kNotifyItemDraw);
    store.set_row_colour(kParent, kList, 0, kColourRed, kColourDefault);
    EXPECT_FALSE(store.custom_draw_answer(kDrawItemPrepaint, kOther, 0, 0).answered);
    EXPECT_FALSE(store.custom_draw_answer(0x20001, kList, 0, 0).answered);  // sub-item stage
}

// 100 calls over two lists sharing one parent install the hook only once.
TEST(RowColours, ParentIsHookedOnceHoweverManyRowsAndLists) {
    RowColourStore store;
    int hooks = 0;
    store.install_hook = [&](WindowId) { ++hooks; };
    for (int row = 0; row < 50; ++row) {
        store.set_row_colour(kParent, kList, row, kColourGreen, kColourDefault);
        store.set_row_colour(kParent, kOther, row, kColourRed, kColourDefault);
    }
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(store.hooks_installed(kParent), 1);
}

// The monitor thread writes while the list paints: a paint must never read the store while a
// write is half done. The writer is held inside the store, in the allocation that grows the
// list's records, while a painter asks for a row's colour: the painter must wait (its thread
// goes to sleep) and, once the write completes, see the whole new record.
TEST(RowColours, APaintWaitsForAWriteInProgress) {
    RowColourStore store;
    // Derives the background from the text colour, so a paint that mixed halves of two records
    // would fail the last check.
    const auto background_of = [](Colour text) { return (text * 2654435761u) & 0xFFFFFFu; };
    // Row 99 fills 100 entries, so writing row 100 must grow the array and allocate.
    store.set_row_colour(kParent, kList, 99, kColourGreen, background_of(kColourGreen));

    std::mutex m;
    std::condition_variable changed;
    bool writer_inside = false;
    bool writer_may_go = false;
    std::atomic<pid_t> painter_tid{0};
    std::atomic<bool> painted{false};

    std::thread writer([&] {
        // The writer blocks inside its next allocation, the one set_row_colour makes to grow the
        // array, until writer_may_go is set.
        test::pause_in_next_allocation([&] {
            std::unique_lock lock(m);
            writer_inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return writer_may_go; });
        });
        store.set_row_colour(kParent, kList, 100, kColourRed, background_of(kColourRed));
    });
    const auto release_writer = [&] {
        std::lock_guard lock(m);
        writer_may_go = true;
        changed.notify_all();
    };
    {
        std::unique_lock lock(m);
        // If the writer never reached the allocation, it is released and joined before FAIL
        // returns, since destroying a joinable std::thread terminates the program.
        if (!changed.wait_for(lock, 10s, [&] { return writer_inside; })) {
            lock.unlock();
            release_writer();
            writer.join();
            FAIL() << "the write never allocated inside the store";
        }
    }
    CustomDrawAnswer answer;
    std::thread painter([&] {
        painter_tid = test::current_thread_id();
        answer = store.custom_draw_answer(kDrawItemPrepaint, kList, 100, 0);
        painted = true;
    });
    // The painter's thread id must be known before checking whether that thread sleeps.
    while (painter_tid == 0)
        std::this_thread::yield();
    // The painter is expected to be seen asleep while the writer is still held, rather than
    // finishing its paint.
    const bool painter_waited = test::wait_until_asleep_or(painter_tid, [&] { return painted.load(); });
    // Read before the writer is released: a paint done by now would have read the store in the
    // middle of the write.
    const bool painted_while_writing = painted;
    release_writer();
    writer.join();
    painter.join();

    EXPECT_FALSE(painted_while_writing) << "the paint read the store in the middle of a write";
    EXPECT_TRUE(painter_waited);
    EXPECT_TRUE(answer.write_colours);
    EXPECT_EQ(answer.text, kColourRed);
    EXPECT_EQ(answer.background, background_of(kColourRed));
}

}  // namespace
}  // namespace korvane
