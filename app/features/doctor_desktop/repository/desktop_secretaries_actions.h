// What the secretaries page does besides drawing: the list and its local filter, the figures, the
// badge initials, the add form's rules and the server calls turned into texts to show. The page keeps
// its widgets, its guard, the busy flag and a generation counter for overlapping loads.
#pragma once

#include "core/network/idempotency_key.h"
#include "features/doctor_desktop/models/doctor_secretary_model.h"

#include <QCoroTask>
#include <QList>

#include <optional>

namespace velmora {

class DoctorSecretariesRepository;

struct DesktopSecretariesFigures {
    int total = 0;
    int active = 0;
    int suspended = 0;
    bool operator==(const DesktopSecretariesFigures &) const = default;
};

struct DesktopSecretariesList {
    QList<DoctorSecretaryModel> rows;
    std::optional<QString> error; // set: the load failed, rows empty
};

// The add form as typed; the error of each field, absent when the field is valid.
struct NewSecretaryFields {
    QString name;
    QString phone;
    QString password;
};
struct NewSecretaryErrors {
    std::optional<QString> name;
    std::optional<QString> phone;
    std::optional<QString> password;
    bool valid() const { return !name && !phone && !password; }
    bool operator==(const NewSecretaryErrors &) const = default;
};

class DesktopSecretariesActions {
  public:
    explicit DesktopSecretariesActions(DoctorSecretariesRepository &repository) : m_repository(repository) {}

    // The search is applied as typed (not trimmed), lower-cased, to name and phone.
    static QList<DoctorSecretaryModel> filteredRows(const QList<DoctorSecretaryModel> &rows,
                                                    const QString &search);
    static DesktopSecretariesFigures figures(const QList<DoctorSecretaryModel> &rows);
    // First code point of each of the first two space-separated parts of the trimmed name; "؟" for
    // an empty name.
    static QString initials(const QString &name);
    static NewSecretaryErrors validate(const NewSecretaryFields &fields);

    // None of these throws. A failure comes back as the text to show.
    QCoro::Task<DesktopSecretariesList> load();
    // "تعذرت الإضافة: " and the server's words, or nothing on success.
    QCoro::Task<std::optional<QString>> add(NewSecretaryFields fields, IdempotencyKey key);
    QCoro::Task<std::optional<QString>> remove(std::int64_t id);
    QCoro::Task<std::optional<QString>> toggle(std::int64_t id);

  private:
    DoctorSecretariesRepository &m_repository;
};

} // namespace velmora
