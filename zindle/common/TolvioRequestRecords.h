// The records the controller hands the engine with a request, kept until the request is
// answered. The engine answers nothing after its platform is released, so whatever is left
// then would never be freed: the owner frees it.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

class TolvioRequestRecords
{
public:
    struct Record {
        virtual ~Record() = default;
    };

    // A new record, kept until taken back.
    template <typename T, typename... Args>
    T *make(Args &&...args)
    {
        auto record = std::make_unique<T>(std::forward<Args>(args)...);
        T *raw = record.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.emplace(raw, std::move(record));
        return raw;
    }

    // The record back from the engine's answer (on any thread): the caller owns it now.
    template <typename T>
    std::unique_ptr<T> take(T *record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_records.find(record);
        if (found == m_records.end())
            return nullptr;
        std::unique_ptr<Record> owned = std::move(found->second);
        m_records.erase(found);
        return std::unique_ptr<T>(static_cast<T *>(owned.release()));
    }

private:
    std::mutex m_mutex;
    std::unordered_map<const Record *, std::unique_ptr<Record>> m_records;
};
