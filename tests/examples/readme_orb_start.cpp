// A program that starts its ORB as the README shows, with no catch of its own: it says what the README's block
// caught, and anything else that the block lets pass ends it.
#include <iostream>
#include <stdexcept>
#include <typeinfo>

#include "program.h"

int main() {
    try {
        cluster::startOrb("127.0.0.1");
        std::cout << "started" << std::endl;
    } catch (const std::exception& failure) {
        if (typeid(failure) != typeid(std::runtime_error)) throw;
        std::cout << "caught: " << failure.what() << std::endl;
    }
}
