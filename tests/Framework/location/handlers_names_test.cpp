// The default handler's cache finds a server by its name whatever the letter case, beyond A to Z too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "handlers_support.h"

namespace {

using namespace Keplibhelper400;
using ::testing::ElementsAre;

/// U+212A is the Kelvin sign.
TEST(HandlerNames, FindACachedServerWhateverTheCaseOfItsLetters) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"CAF\u00C9", u"caf\u00E9"},
        {u"\u03A3erver", u"\u03C3ERVER"},
        {u"\u212Aiosk", u"kiosk"},
    };
    for (const auto& [cached, asked] : cases) {
        const TNLib400::CSmartRefCountPtr<AbstractServerHandler> handler = new AbstractServerHandler;
        handler->addServer(test::cachedBag(cached));
        test::BagSet bags;
        EXPECT_TRUE(handler->queryServer(test::spec(asked), false, bags));
        EXPECT_THAT(test::names(bags), ElementsAre(cached)) << TNLib400::SAnsiStringFromWide(asked);
    }
}

}  // namespace
