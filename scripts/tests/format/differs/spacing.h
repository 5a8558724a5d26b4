/*
 * Keeps a running total that starts at zero, and declares two functions.
 */
#pragma once

namespace fixture {

class Counter {
public:
    void add(int n) { total_ += n; }
    int total() const {
        return total_;
    }

private:
    int total_ = 0;
};

int twice(int x);
const char* name_of(int code);

}  // namespace fixture
