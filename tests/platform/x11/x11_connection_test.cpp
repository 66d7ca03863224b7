/*
 * Checks how cardinals() reads a window property that a different X client stored, over a
 * connection of its own. A case sets the property or leaves it out, and what comes back must tell
 * values, an empty list and nothing usable apart.
 */
#include "tests/platform/desktop_fixture.h"
#include "tests/platform/x_client.h"

#include "platform/x11/x11_connection.h"

#include <optional>
#include <ostream>
#include <vector>

namespace lumora {
namespace {

struct PropertyCase {
    const char* name;
    std::optional<std::vector<uint32_t>> stored;  // none: the property is not set
    uint8_t format;
    // An empty vector and nullopt are different answers: set with no items, against missing or not
    // of format 32.
    std::optional<QVector<uint32_t>> read;

    friend void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }
};

class CardinalsTest : public ::testing::TestWithParam<PropertyCase> {
protected:
    void SetUp() override { LUMORA_REQUIRE_DESKTOP(); }
};

TEST_P(CardinalsTest, ReadsWhatAnotherClientStored)
{
    const PropertyCase& c = GetParam();
    test::XClient other;
    const xcb_window_t window = other.window(10, 10, 40, 40);
    const xcb_atom_t property = other.atom("_LUMORA_TEST_CARDINALS");
    if (c.stored) {
        // Format 8 stores the same number of bytes, so 8-bit items count four per value.
        const uint32_t items = uint32_t(c.stored->size()) * (c.format == 32 ? 1 : 4);
        xcb_change_property(other.get(), XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, c.format, items,
                            c.stored->data());
    }
    // Requests are buffered per connection, so without this round trip the other connection could
    // ask for the property before the server has stored it.
    other.sync();

    const auto x11 = X11Connection::open();
    ASSERT_TRUE(x11);
    // Atoms are shared across the server, so the same name gives this connection the atom the
    // other client used.
    EXPECT_EQ(x11->cardinals(window, x11->atom("_LUMORA_TEST_CARDINALS")), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Properties, CardinalsTest,
    ::testing::Values(PropertyCase{"Values", std::vector<uint32_t>{0, 30, 0xffffffffu}, 32,
                                   QVector<uint32_t>{0, 30, 0xffffffffu}},
                      // Set but empty, as a panel clears its struts: no items, not "missing".
                      PropertyCase{"Empty", std::vector<uint32_t>{}, 32, QVector<uint32_t>{}},
                      PropertyCase{"Missing", std::nullopt, 32, std::nullopt},
                      PropertyCase{"OtherFormat", std::vector<uint32_t>{1}, 8, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora
