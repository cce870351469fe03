/*
 * Checks edits by position and arguments that lie in the array being changed.
 */
#include "tnlib/containers.h"

#include <gmock/gmock.h>

#include <string>

namespace TNLib400 {
namespace {

using testing::ElementsAre;

TEST(SIArray, InsertsRemovesAndResizes) {
    SIArray<int> array{1, 2};
    EXPECT_EQ(array.Add(3), 2U);
    // 1 2 3 becomes 1 9 9 2 3; removing two from index 2 leaves 1 9 3, and growing to four adds a
    // zero.
    array.InsertAt(1, 9, 2);
    array.RemoveAt(2, 2);
    array.SetSize(4);
    EXPECT_THAT(array, ElementsAre(1, 9, 3, 0));
}

TEST(SIArray, TakesItsOwnElementsWhileItsStorageMoves) {
    // Longer than usual small-string buffers, so the text lies on the heap and a stale reference
    // would meet freed storage.
    const std::string a(40, 'a');
    const std::string b(40, 'b');
    SIArray<std::string> array{a, b};
    EXPECT_EQ(array.Append(array), 2U);
    array.InsertAt(0, array[3]);
    array.Copy(array);
    EXPECT_THAT(array, ElementsAre(b, a, b, a, b));
}

}  // namespace
}  // namespace TNLib400
