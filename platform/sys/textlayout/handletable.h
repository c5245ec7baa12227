#pragma once
// The library's table of styles or layouts by 32-bit id. Ids come from one counter shared by all tables, so
// a style id handed where a layout is expected, a disposed id or an invented one is never taken for an
// object.
#include <cstdint>
#include <memory>
#include <unordered_map>

std::uint32_t nextTextHandle();

template <typename T> class HandleTable {
public:
    std::uint32_t add(std::shared_ptr<T> object)
    {
        const std::uint32_t id = nextTextHandle();
        m_objects.emplace(id, std::move(object));
        return id;
    }
    std::shared_ptr<T> find(std::uint32_t id) const
    {
        auto it = m_objects.find(id);
        return it == m_objects.end() ? nullptr : it->second;
    }
    bool remove(std::uint32_t id) { return m_objects.erase(id) != 0; }

private:
    std::unordered_map<std::uint32_t, std::shared_ptr<T>> m_objects;
};
