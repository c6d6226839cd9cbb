// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/resource.h>
#include <unistd.h>

// While it lives, the open-file limit is lowered to the descriptors in use, so that no new
// descriptor can be had (EMFILE) until one below the limit is closed; the limit is restored after.
// Quicker and surer than opening files until the limit is reached.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = dup(0);
        ::close(lowestFree);
        const rlimit exhausted{rlim_t(lowestFree), m_saved.rlim_max};
        setrlimit(RLIMIT_NOFILE, &exhausted);
    }
    ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit m_saved{};
};
