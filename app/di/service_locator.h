// One process-wide registry of services by type: lazy singletons (created on first lookup, owned by
// the registry for the life of the process) and factories (a new instance per lookup).
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace velmora {

class ServiceLocator {
  public:
    template <class T> void registerLazySingleton(std::function<std::unique_ptr<T>()> create) {
        Entry e;
        e.factory = false;
        e.create = [create = std::move(create)]() -> std::shared_ptr<void> {
            return std::shared_ptr<T>(create());
        };
        add(typeid(T), std::move(e));
    }

    template <class T> void registerFactory(std::function<std::unique_ptr<T>()> create) {
        Entry e;
        e.factory = true;
        e.makeRaw = [create = std::move(create)]() -> void * { return create().release(); };
        add(typeid(T), std::move(e));
    }

    // Tests: a ready-made instance in place of the creation rule.
    template <class T> void registerInstance(std::unique_ptr<T> instance) {
        Entry e;
        e.factory = false;
        e.instance = std::shared_ptr<T>(std::move(instance));
        m_created.push_back(e.instance);
        add(typeid(T), std::move(e));
    }

    template <class T> bool isRegistered() const { return m_entries.count(typeid(T)) != 0; }

    // The lazy singleton of T, or null for a service this process runs without.
    template <class T> T *find() { return isRegistered<T>() ? &get<T>() : nullptr; }

    // The lazy singleton of T. Looking up an unregistered type is a programming error.
    template <class T> T &get() {
        Entry &e = entry(typeid(T));
        if (e.factory)
            throw std::logic_error(std::string("ServiceLocator: ") + typeid(T).name() + " is a factory");
        if (!e.instance) {
            auto created = e.create();
            // Creation may itself look up other services; re-find the entry afterwards.
            Entry &again = entry(typeid(T));
            again.instance = created;
            m_created.push_back(created);
            return *static_cast<T *>(again.instance.get());
        }
        return *static_cast<T *>(e.instance.get());
    }

    // A new instance of a factory entry, owned by the caller.
    template <class T> std::unique_ptr<T> create() {
        Entry &e = entry(typeid(T));
        if (!e.factory)
            throw std::logic_error(std::string("ServiceLocator: ") + typeid(T).name() + " is a singleton");
        return std::unique_ptr<T>(static_cast<T *>(e.makeRaw()));
    }

    std::vector<std::type_index> registrationOrder() const { return m_order; }

    // Destroys every singleton (newest first) and forgets every entry. Tests only.
    void reset();

  private:
    struct Entry {
        bool factory = false;
        std::function<std::shared_ptr<void>()> create;
        std::function<void *()> makeRaw;
        std::shared_ptr<void> instance;
    };

    void add(std::type_index type, Entry e) {
        if (m_entries.count(type) == 0)
            m_order.push_back(type);
        m_entries[type] = std::move(e);
    }

    Entry &entry(std::type_index type) {
        auto it = m_entries.find(type);
        if (it == m_entries.end())
            throw std::logic_error(std::string("ServiceLocator: not registered: ") + type.name());
        return it->second;
    }

    std::unordered_map<std::type_index, Entry> m_entries;
    std::vector<std::type_index> m_order;
    std::vector<std::shared_ptr<void>> m_created;
};

ServiceLocator &sl();

// Fills the registry with every service of the module, in its fixed order.
void setupServiceLocator();

} // namespace velmora
