// Several users of one room on raw connections, for the tests of the channels that follow the
// text rooms (whiteboard, media). `User` is the test's own record of a user with at least its
// `name` and its `text` connection.
#pragma once

#include "tests/support/server_harness.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace kestrel::server::testing {

// The users whose text connection is still up.
template <class User> std::vector<std::reference_wrapper<User>> Connected(std::deque<User>& users) {
    std::vector<std::reference_wrapper<User>> present;
    for (User& user : users) {
        if (user.text->socket().state() == QAbstractSocket::ConnectedState)
            present.push_back(user);
    }
    return present;
}

// Enters `name` as ServerFixture::Enter does and reads what the entry causes: its own echo and
// the enter notice at each connected one of `users`.
template <class User>
std::unique_ptr<TextConnection> EnterBeside(ServerFixture& fixture, std::deque<User>& users,
                                            const std::string& name, int room,
                                            const QHostAddress& local = QHostAddress::LocalHost) {
    auto text = fixture.Enter(name, room, "09:00:00", local);
    EXPECT_TRUE(text);
    if (!text)
        return text;
    const auto echo = text->Next();
    EXPECT_TRUE(echo && echo->type == "-1") << name;
    for (User& other : Connected(users)) {
        const auto notice = other.text->Next();
        EXPECT_TRUE(notice && notice->type == "-1") << other.name << " about " << name;
    }
    return text;
}

} // namespace kestrel::server::testing
