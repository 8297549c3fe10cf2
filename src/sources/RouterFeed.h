#pragma once

#include "rules/RouterLine.h"

#include <QString>

#include <optional>

namespace tarnivelo::sources {

// The last word of the household's router, as the monitor's source questions need it. The router's watch
// implements it; the source and its tests only see this.
class RouterFeed {
public:
    struct Answer {
        quint64 sequence = 0;                      // counts the questions asked; the same while none was answered
        std::optional<rules::RouterReport> report; // none when the router did not answer the last question
        QString name;                              // the router's, from its description
        QString externalAddress;                   // the line's public address, asked when the line comes up
    };

    virtual ~RouterFeed() = default;
    virtual Answer Latest() const = 0;
};

} // namespace tarnivelo::sources
