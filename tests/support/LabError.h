// LabError.h: what the lab throws when it cannot build what a test asked for, or when a test
// asks for something the lab refuses (an address outside the documentation ranges, say). A
// test that does not catch it fails with the message, and the Lab still removes what it made.
#pragma once

#include <stdexcept>

namespace quorlin::test {

class LabError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quorlin::test
