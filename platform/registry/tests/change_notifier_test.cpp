#include "registry_fixture.h"

#include "platform/event.h"

using namespace platform::registry;
using platform::WaitForAny;

namespace {

// Long enough for a stray inotify event to arrive; a positive wait ends early.
constexpr int kQuietMs = 300;
constexpr int kFireMs = 5000;

} // namespace

TEST_F(RegistryTest, NotificationFiresForValueChangesOfTheKeyOnly) {
    auto key = Key::Create(Hive::LocalMachine, "Settings\\kzautsvc");
    auto sub = Key::Create(Hive::LocalMachine, "Settings\\kzautsvc\\Sub");
    ASSERT_TRUE(key && sub);
    Error error;
    auto notifier = key->WatchValues(&error);
    ASSERT_TRUE(notifier) << error.text;

    // Sub-keys: their values, new ones, deleted ones.
    ASSERT_TRUE(sub->Set(Value::Number("Timeout", 1)));
    ASSERT_TRUE(Key::Create(Hive::LocalMachine, "Settings\\kzautsvc\\Other"));
    ASSERT_TRUE(Key::DeleteTree(Hive::LocalMachine, "Settings\\kzautsvc\\Other"));
    EXPECT_EQ(WaitForAny({notifier.get()}, kQuietMs), platform::kWaitTimeout);

    // A value of the key itself, written through another handle: one wake-up.
    ASSERT_TRUE(Key::Open(Hive::LocalMachine, "SETTINGS\\KZAUTSVC", Access::Write)->Set(Value::Number("Timeout", 5)));
    EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0);
    EXPECT_EQ(WaitForAny({notifier.get()}, kQuietMs), platform::kWaitTimeout);

    // Reading does not count as a change.
    ASSERT_TRUE(key->Values());
    EXPECT_EQ(WaitForAny({notifier.get()}, kQuietMs), platform::kWaitTimeout);

    ASSERT_TRUE(key->Delete("Timeout"));
    EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0);

    // The order of the wait list decides between a set event and a change.
    platform::Event kill(platform::ResetMode::Manual);
    kill.Set();
    ASSERT_TRUE(key->Set(Value::Number("Timeout", 6)));
    EXPECT_EQ(WaitForAny({&kill, notifier.get()}, kFireMs), 0);
    EXPECT_EQ(WaitForAny({notifier.get(), &kill}, kFireMs), 0);
}

TEST_F(RegistryTest, NotificationFiresWhenTheKeyIsDeleted) {
    auto key = Key::Create(Hive::CurrentUser, "Gone");
    auto notifier = key->WatchValues();
    ASSERT_TRUE(notifier);
    ASSERT_TRUE(Key::DeleteTree(Hive::CurrentUser, "Gone"));
    EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0);
    Error error;
    EXPECT_FALSE(key->Values(&error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(key->Set(Value::Number("n", 1), &error));
    EXPECT_EQ(error.code, ENOENT);
}
