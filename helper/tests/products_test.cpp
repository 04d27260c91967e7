// Where the products list looks for the local Plumfold.
#include <gtest/gtest.h>

#include <cstdlib>

#include "products/products.hpp"

TEST(PlumfoldUrl, TakesOnlyAPortOfThisMachine) {
    struct Case {
        const char* value;  // nullptr: unset
        const char* want;
    } cases[] = {
        {nullptr, "http://127.0.0.1:8090"},
        {"http://127.0.0.1:9000//", "http://127.0.0.1:9000"},
        {"http://127.0.0.1:9000/app/", "http://127.0.0.1:9000/app"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
        {"http://127.0.0.1:9000@elsewhere.example", "http://127.0.0.1:8090"},
        {"http://127.0.0.1:", "http://127.0.0.1:8090"},
        {"http://localhost:9000", "http://127.0.0.1:8090"},
        {"https://127.0.0.1:9000", "http://127.0.0.1:8090"},
        {"http://127.0.0.1:9000/\xff", "http://127.0.0.1:8090"},
    };
    for (auto& c : cases) {
        if (c.value) ::setenv("QUOR_PLUMFOLD", c.value, 1);
        else ::unsetenv("QUOR_PLUMFOLD");
        EXPECT_EQ(products::plumfold_url(), c.want) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("QUOR_PLUMFOLD");
}
