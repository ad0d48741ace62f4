#pragma once

#include <QString>

#include <string>

namespace tlv::test {

// Two network namespaces joined by a veth pair: 10.231.0.1 and 10.231.0.2, each with its own
// loopback; removed again by the destructor, or, when the test process was killed before it
// ran, by the next create(). Needs the right to create namespaces.
class TwoHosts {
public:
    static constexpr const char* kFirstAddress = "10.231.0.1";
    static constexpr const char* kSecondAddress = "10.231.0.2";

    TwoHosts();
    ~TwoHosts();

    TwoHosts(const TwoHosts&) = delete;
    TwoHosts& operator=(const TwoHosts&) = delete;

    // False when the namespaces could not be made; reason() says why.
    bool create();
    const std::string& reason() const { return reason_; }
    // The namespace name of host 0 or 1, for "ip netns exec".
    QString name(int host) const { return names_[host]; }
    // An open descriptor of the host's namespace, for setns.
    int descriptor(int host) const { return descriptors_[host]; }

private:
    // Removes the namespaces of test processes that have ended.
    void removeLeftOvers();
    bool run(const QStringList& arguments);

    QString names_[2];
    int descriptors_[2] = {-1, -1};
    bool created_[2] = {false, false};
    std::string reason_;
};

// Sockets this thread opens while the object lives belong to the given namespace.
class InsideNamespace {
public:
    explicit InsideNamespace(int namespaceDescriptor);
    ~InsideNamespace();

    InsideNamespace(const InsideNamespace&) = delete;
    InsideNamespace& operator=(const InsideNamespace&) = delete;

    bool entered() const { return entered_; }

private:
    int original_ = -1;
    bool entered_ = false;
};

}  // namespace tlv::test
