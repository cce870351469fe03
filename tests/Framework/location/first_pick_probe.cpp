// A process that makes a server handler, has it choose once among three servers of one kind, and prints the name of
// the one it chose.
#include <iostream>

#include "handlers_support.h"
#include "tnlib/strings.h"

int main() {
    const TNLib400::CSmartRefCountPtr<Keplibhelper400::AbstractServerHandler> handler =
        new Keplibhelper400::AbstractServerHandler;
    test::BagSet bags;
    for (const char16_t* name : {u"alpha", u"beta", u"gamma"}) bags.insert(test::cachedBag(name));
    const test::Bag chosen = handler->selectServer(bags);
    std::cout << TNLib400::readableAnsi(test::text(chosen, Keplibhelper400::AbstractServerHandler::SERVER_NAME))
              << std::endl;
    return 0;
}
