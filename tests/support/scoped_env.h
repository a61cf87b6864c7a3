// Test helper: environment variables set for one test only.
#pragma once

#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

// Sets or unsets environment variables, putting the old values back at the end.
class ScopedEnv {
public:
    void set(const char *name, const char *value) {
        const char *old = getenv(name);
        saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
        // The zone is read again, so TZ changes undo cleanly.
        tzset();
    }

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};
