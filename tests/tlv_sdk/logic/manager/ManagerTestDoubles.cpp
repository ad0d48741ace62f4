/*
 * Implements the scripted connection, resolver, dispatcher and tracking fakes that the manager
 * tests run against. Connection and resolver calls become lines of text in a journal shared by
 * pointer, so one ordered list covers several fakes; dispatched events and tracking calls go to
 * recorders of their own. Failures are callables that the test queues beforehand, and a call
 * records itself first and then runs the next queued failure, which throws.
 */
#include "tests/tlv_sdk/logic/manager/ManagerTestDoubles.h"

#include "tlv_sdk/src/common/StratelException.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tlv::logic::test {

namespace {

// The sections as they arrived, joined by "/".
std::string joined(const std::vector<std::string> &sections)
{
    std::string key;
    // The separator is added only once the key has text: {"video", "quality"} gives
    // "video/quality".
    for (const std::string &section : sections)
        key += (key.empty() ? "" : "/") + section;
    return key;
}

}  // namespace

void FakeScopeConnection::connect(const ConnectionDescription &description, const StreamerEndpoint &endpoint)
{
    add("connect " + description.scopeId + " " + endpoint.host + ":" + std::to_string(endpoint.port));
    connected = description;
    if (!connectFailures.empty()) {
        // The failure is taken off the queue before it runs, because it throws and nothing after
        // it would execute; left in place it would hit the next connect too.
        const std::function<void()> failure = std::move(connectFailures.front());
        connectFailures.pop_front();
        failure();
    }
}

void FakeScopeConnection::startMeasuringStatistics(std::int64_t intervalMs)
{
    add("statistics " + std::to_string(intervalMs));
}

void FakeScopeConnection::sendMessage(const std::string &message, std::optional<std::int64_t> recipient)
{
    add("message " + message + " to " + (recipient ? std::to_string(*recipient) : "all"));
}

void FakeScopeConnection::setAllowedSenders(const std::set<std::int64_t> &users, MediaType mediaType)
{
    add("allowed " + mediaTypeToString(mediaType) + " " + std::to_string(users.size()));
}

void FakeScopeConnection::publish(const std::string &mediaType, const std::map<std::string, std::string> &options)
{
    std::string call = "publish " + mediaType;
    // The map iterates in name order, so windowId=7 and nativeWidth=800 come out as
    // "nativeWidth=800 windowId=7" however the test listed them.
    for (const auto &[name, value] : options)
        call += " " + name + "=" + value;
    add(call);
}

void FakeScopeConnection::reconfigureVideo(std::shared_ptr<const media::VideoStreamSettings> settings)
{
    add("reconfigure video " + std::to_string(settings->maxWidth) + "x" + std::to_string(settings->maxHeight));
}

void FakeScopeConnection::setCustomValue(const std::vector<std::string> &keySections, const std::string &value)
{
    // A prefix test on the first section, which must exist. It comes before the journal and the
    // store, so a refused value leaves no trace in either.
    if (keySections.front().rfind("bad", 0) == 0)
        throw LogicException("Parameter key is empty", error_code::kInvalidArgument);
    add("set " + joined(keySections) + "=" + value);
    values_[joined(keySections)] = value;
}

std::string FakeScopeConnection::getCustomValue(const std::vector<std::string> &keySections)
{
    // A key that was not set before makes at() throw std::out_of_range; the read itself is not
    // journaled.
    return values_.at(joined(keySections));
}

void FakeResolver::resolve(bool reconnect)
{
    journal_->push_back(std::string("resolve ") + (reconnect ? "reconnect" : "first"));
    // A scripted failure throws before the host changes, so the description and the remaining
    // hosts stay as they were.
    if (!resolveFailures.empty()) {
        const std::function<void()> failure = std::move(resolveFailures.front());
        resolveFailures.pop_front();
        failure();
    }
    if (!hosts.empty()) {
        description_.streamerHost = hosts.front();
        hosts.pop_front();
    }
}

RecordingDispatcher::RecordingDispatcher() : listener_(std::make_shared<RecordingPluginListener>()) {}

void RecordingDispatcher::dispatch(Event event)
{
    // Runs on the caller's thread, so the event is recorded by the time dispatch returns.
    event(listener_);
}

std::vector<std::string> RecordingDispatcher::events() const
{
    return listener_->events();
}

bool RecordingDispatcher::waitFor(const std::string &prefix) const
{
    return listener_->waitFor(prefix);
}

int RecordingDispatcher::count(const std::string &prefix) const
{
    int found = 0;
    for (const std::string &event : events())
        found += event.rfind(prefix, 0) == 0 ? 1 : 0;
    return found;
}

void RecordingTracking::trackEvent(const std::string &name, const std::map<std::string, std::string> &attributes)
{
    std::string event = name;
    for (const auto &[attribute, value] : attributes)
        event += " " + attribute + "=" + value;
    events.push_back(event);
}

std::function<void()> throwsLogic(int code)
{
    return [code]() { throw LogicException("logic failure", code); };
}

std::function<void()> throwsPlugin(int code)
{
    return [code]() { throw PluginException("Failed to connect media links", code); };
}

std::function<void()> throwsRuntime()
{
    return []() { throw std::runtime_error("socket trouble"); };
}

}  // namespace tlv::logic::test
