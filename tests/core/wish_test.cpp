/*
 * Checks the fixed table of 40 wishes, both in sample rows and in rules that hold for the whole
 * table, and then the choice of Chinese script by language.
 */
#include "core/wish.h"

#include <gtest/gtest.h>

#include <set>

namespace lumora {
namespace {

// The order counts as much as the content, because other code can refer to a wish by its row, as
// the golden rounds do. Moving a row would change which wish such an index means.
TEST(Wish, TableHasFortyRowsInOrder)
{
    const auto& all = Wish::all();
    ASSERT_EQ(all.size(), 40u);
    EXPECT_EQ(all[0], (Wish{"May every door open to good fortune.", "开门迎福", "開門迎福"}));
    EXPECT_EQ(all[1], (Wish{"May your table always be full of good friends.", "高朋满座，其乐融融", "高朋滿座，其樂融融"}));
    EXPECT_EQ(all[20], (Wish{"May your family gather under one roof.", "阖家团圆", "闔家團圓"}));
    EXPECT_EQ(all[39], (Wish{"May good fortune stay long after the fireworks.", "火树银花，福气长留", "火樹銀花，福氣長留"}));
}

TEST(Wish, EveryRowIsAnEnglishSentenceWithTwoChineseScripts)
{
    // Collects the English sentences to find duplicates: a repeated one would leave fewer than 40
    // entries.
    std::set<std::string_view> english;
    for (const Wish& wish : Wish::all()) {
        EXPECT_TRUE(wish.english.starts_with("May ")) << wish.english;
        EXPECT_TRUE(wish.english.ends_with(".")) << wish.english;
        EXPECT_FALSE(wish.simplified.empty());
        EXPECT_FALSE(wish.traditional.empty());
        // Halves are joined by the full-width comma, never an ASCII one.
        EXPECT_EQ(wish.simplified.find(','), std::string_view::npos) << wish.simplified;
        EXPECT_EQ(wish.traditional.find(','), std::string_view::npos) << wish.traditional;
        english.insert(wish.english);
    }
    EXPECT_EQ(english.size(), 40u);
}

TEST(Wish, ChineseFollowsTheLanguage)
{
    // The scripts differ in this row, 发财 against 發財, so picking the wrong one can't go unnoticed.
    // English has no script of its own and gets the simplified text.
    const Wish& wish = Wish::all()[3];
    EXPECT_EQ(wish.chinese(Language::english), "恭喜发财");
    EXPECT_EQ(wish.chinese(Language::simplified), "恭喜发财");
    EXPECT_EQ(wish.chinese(Language::traditional), "恭喜發財");
}

}  // namespace
}  // namespace lumora
