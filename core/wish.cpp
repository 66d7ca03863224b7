/*
 * Holds the blessings as one constant table and picks the Chinese text of a row. The table is
 * built on the first call and shared by reference from then on, while the choice of script reads
 * only the row it is called on. The texts are string literals, so a copied row stays valid without
 * owning anything.
 */
#include "core/wish.h"

namespace lumora {

// Returns a view and copies no text. A value other than traditional, english included, falls
// through to the simplified column: the first row gives 開門迎福 for traditional and 开门迎福 otherwise. A
// caller that wants traditional characters beside English has to settle the script first and pass
// that.
std::string_view Wish::chinese(Language language) const
{
    return language == Language::traditional ? traditional : simplified;
}

// The local static is initialized once, even if several threads make the first call together. The
// vector is const, so a caller that shuffles works on its own copy or on indices. Some rows read
// the same in both scripts, such as 四季安康, so equal Chinese texts do not tell which script was
// chosen.
const std::vector<Wish>& Wish::all()
{
    // Rounds shuffle this table with their seed: the rows and their order are
    // part of what a seed means, so never reorder, insert or remove.
    static const std::vector<Wish> table{
        {"May every door open to good fortune.", "开门迎福", "開門迎福"},
        {"May your table always be full of good friends.", "高朋满座，其乐融融", "高朋滿座，其樂融融"},
        {"May spring bring you good news.", "春来喜讯到", "春來喜訊到"},
        {"May the new year bring you prosperity.", "恭喜发财", "恭喜發財"},
        {"May winter give way to a bright new beginning.", "三阳开泰", "三陽開泰"},
        {"May you have time for the people you love.", "常有闲时伴所爱", "常有閒時伴所愛"},
        {"May your hard work bear sweet fruit.", "辛勤耕耘，硕果累累", "辛勤耕耘，碩果纍纍"},
        {"May the new year bring you sound sleep.", "新岁好眠，夜夜安稳", "新歲好眠，夜夜安穩"},
        {"May laughter fill your home.", "家中常有笑声", "家中常有笑聲"},
        {"May your year get off to a lucky start.", "开年大吉", "開年大吉"},
        {"May you meet an old friend far from home.", "他乡遇故知", "他鄉遇故知"},
        {"May your dreams bloom this spring.", "春暖花开，梦想成真", "春暖花開，夢想成真"},
        {"May you have more than enough to share.", "年年有余，福气同享", "年年有餘，福氣同享"},
        {"May good health stay by your side.", "四季安康", "四季安康"},
        {"May your mornings start with a smile.", "晨起眉眼带笑", "晨起眉眼帶笑"},
        {"May every trip lead you safely home.", "出入平安，家人常伴", "出入平安，家人常伴"},
        {"May your kindness come back to you.", "善意有回音", "善意有回音"},
        {"May joy be in the air wherever you go.", "喜气洋洋", "喜氣洋洋"},
        {"May inspiration find you often.", "灵感常来，妙笔生花", "靈感常來，妙筆生花"},
        {"May you always have tea and good company.", "有茶有友好时光", "有茶有友好時光"},
        {"May your family gather under one roof.", "阖家团圆", "闔家團圓"},
        {"May the year be gentle with you.", "愿新年温柔待你", "願新年溫柔待你"},
        {"May the path ahead be bright.", "前程似锦", "前程似錦"},
        {"May each season bring a reason to celebrate.", "喜事连连，好事成双", "喜事連連，好事成雙"},
        {"May your lucky star shine bright.", "福星高照", "福星高照"},
        {"May everything turn out better than you hoped.", "万事胜意", "萬事勝意"},
        {"May every year find you safe and at peace.", "岁岁平安", "歲歲平安"},
        {"May your business thrive in the new year.", "生意兴隆，财源滚滚", "生意興隆，財源滾滾"},
        {"May your wishes arrive right on time.", "心愿如期而至", "心願如期而至"},
        {"May you stay young at heart and quick to laugh.", "童心常在，笑口常开", "童心常在，笑口常開"},
        {"May you find joy in learning something new.", "学有新知，乐在其中", "學有新知，樂在其中"},
        {"May your home grow rich in joy.", "花开富贵，满堂欢喜", "花開富貴，滿堂歡喜"},
        {"May good luck follow your every step.", "步步有好运", "步步有好運"},
        {"May luck be with you and all go as you wish.", "吉祥如意", "吉祥如意"},
        {"May the lanterns light your way home.", "灯火照归途", "燈火照歸途"},
        {"May every meal taste like a celebration.", "餐餐有年味", "餐餐有年味"},
        {"May your days be rich with small surprises.", "日日有小惊喜", "日日有小驚喜"},
        {"May loved ones far away feel close.", "天涯若比邻", "天涯若比鄰"},
        {"May an old dream come true this year.", "新岁圆旧梦", "新歲圓舊夢"},
        {"May good fortune stay long after the fireworks.", "火树银花，福气长留", "火樹銀花，福氣長留"},
    };
    // The reference stays good until static objects are destroyed at exit.
    return table;
}

}  // namespace lumora
