#pragma once
// A value or the problem that kept it from being made: failures travel as values,
// never as exceptions through Qt's event loop.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace carvalis {

// Who is at fault, which decides what the user can do about it (and carvalis-cli's exit status).
enum class ProblemKind {
    Data,  // the data breaks a rule: the user mends the file or the entries
    File,  // the system kept a file from being read or written (missing, not an
           // ordinary file, an I/O error, no memory)
    Usage, // the command or its options are wrong
};

// What went wrong, in words for the user. `line` is the 1-based line, in the
// file being read (a database, a ranges file, a table file), where the fault
// lies: where the faulty record or row starts, where a quoted field that is
// never closed opens, or where the first byte that is not UTF-8 stands. It is 0
// where no line of a file applies: a calculation, a command or the system.
struct Problem {
    std::string message;
    std::uint32_t line = 0;
    ProblemKind kind = ProblemKind::Data;
};

// Both are [[nodiscard]]: a failure that nobody looks at is lost.
template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : m_state(std::move(value)) {}
    Expected(Problem problem) : m_state(std::move(problem)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    const Problem &problem() const { return std::get<1>(m_state); }

private:
    std::variant<T, Problem> m_state;
};

// An operation that yields nothing but may fail: `Outcome{}` is success.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Problem problem) : m_problem(std::move(problem)), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return ok(); }

    const Problem &problem() const { return m_problem; }

private:
    Problem m_problem;
    bool m_ok = true;
};

using Outcome = Expected<void>;

} // namespace carvalis
