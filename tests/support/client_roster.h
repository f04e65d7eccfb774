// What a client's roster shows after the records it received, following the client's rules:
// filled from the first user list while its own name is unset, then changed by enter, leave
// and expel notices and level changes.
#pragma once

#include "protocol/chat/user_info.h"
#include "protocol/core/msg.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace kestrel::server::testing {

// Keeps three pieces of state: table_ holds up to 250 names from the latest user lists, rows_ is
// the roster as shown, and ownDisplay_ stays empty until Fill finds the client's own entry.
class ClientRoster {
public:
    explicit ClientRoster(std::string ownFullName) : ownFullName_(std::move(ownFullName)) {}

    // Command '1' removes the sender. Command '4' rewrites each matching row as the bare sender
    // name plus "(" + to + ")". Other commands are ignored. A record with no command updates the
    // table and may add or remove one row, depending on its type.
    void Apply(CMsg record) {
        const ParsedHeader header = record.ParseHeader();
        if (header.command == '1') {
            Remove(record.from);
            return;
        }
        if (header.command == '4') {
            for (auto& row : rows_)
                if (SameUser(row, record.from))
                    row = std::string(StripLevelSuffix(record.from)) + "(" + record.to + ")";
            return;
        }
        if (header.command != kNoCommand)
            return;
        // Only the first 250 lines are copied. Slots past the end of a shorter list keep names
        // from earlier lists, so Fill reads up to the first empty slot.
        for (std::size_t k = 0; k < record.userList.size() && k < table_.size(); ++k)
            table_[k] = ParseUserListLine(record.userList[k]).name;
        // Refilling stops once ownDisplay_ holds more than one character, so later lists no longer
        // reset the rows.
        if (!record.userList.empty() && ownDisplay_.size() <= 1)
            Fill();
        if (record.type != "-1" && record.type != "-2" && record.type != "-7")
            return;
        // The name starts after the first seven characters of from. A shorter from gives an empty
        // name instead of throwing.
        const std::string name = record.from.substr(std::min<std::size_t>(7, record.from.size()));
        // Notices about the client itself never change its own roster.
        if (StripLevelSuffix(name) == ownDisplay_)
            return;
        if (record.type == "-1")
            rows_.push_back(name);
        else
            Remove(name);
    }

    // Returns a sorted copy, so tests do not depend on the order in which names arrived.
    std::vector<std::string> Rows() const {
        std::vector<std::string> sorted = rows_;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    const std::string& ownDisplay() const { return ownDisplay_; }

private:
    // Replaces every row with the table's names up to the first empty slot, and sets ownDisplay_
    // when an entry matches the bare form of the own full name.
    void Fill() {
        rows_.clear();
        for (const std::string& name : table_) {
            if (name.empty())
                break;
            rows_.push_back(name);
            if (StripLevelSuffix(name) == BareName(ownFullName_))
                ownDisplay_ = StripLevelSuffix(name);
        }
    }
    // Only the first matching row is erased, so a duplicated name leaves one copy behind.
    void Remove(const std::string& name) {
        const auto it = std::find_if(rows_.begin(), rows_.end(),
                                     [&](const std::string& row) { return SameUser(row, name); });
        if (it != rows_.end())
            rows_.erase(it);
    }

    std::string ownFullName_;
    std::string ownDisplay_;
    std::array<std::string, 250> table_;
    std::vector<std::string> rows_;
};

} // namespace kestrel::server::testing
