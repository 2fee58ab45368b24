#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace corvane {

/// Holder of the one installed implementation of a platform facility. The runner installs
/// the Qt plug-ins at start-up; tests install fakes. Used from the facilities' .cpp files
/// only, so each facility owns exactly one slot.
template <typename T>
class FacilitySlot {
public:
    explicit FacilitySlot(const char* name) : m_name(name) {}
    T& get() const
    {
        if (!m_impl) throw std::logic_error(std::string(m_name) + " is not installed");
        return *m_impl;
    }
    void install(std::shared_ptr<T> impl) { m_impl = std::move(impl); }
    bool installed() const { return static_cast<bool>(m_impl); }
    std::shared_ptr<T> shared() const { return m_impl; }

private:
    const char* m_name;
    std::shared_ptr<T> m_impl;
};

} // namespace corvane
