#include "data/sql/ServerAddress.h"

#include <libpq-fe.h>

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QUrl>
#include <algorithm>

#include "data/base/Error.h"
#include "data/sql/SqlText.h"

namespace marvesa {

namespace {

// How long connecting waits for a server that does not answer, unless the
// connection names its own limit.
const char* const kConnectTimeoutSeconds = "10";

// A value in libpq's keyword=value notation: always quoted, with \ and '
// escaped.
QString quotedValue(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// The parts of a password a connection string or URI may name, as typed:
// the value after "password=" (quoted, or every word up to the next
// keyword, since a blank the user did not quote ends the value early and
// libpq then quotes the rest as a keyword of its own), and the password of
// a URI's user ("postgresql://user:secret@host").
QStringList passwordsIn(const QString& connection) {
    QStringList secrets;
    const auto add = [&secrets](const QString& secret) {
        if (!secret.isEmpty() && !secrets.contains(secret)) {
            secrets << secret;
            const QString decoded = QUrl::fromPercentEncoding(secret.toUtf8());
            if (decoded != secret && !decoded.isEmpty())
                secrets << decoded;
        }
    };
    static const QRegularExpression keyword(QStringLiteral("password\\s*=\\s*"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression nextKeyword(QStringLiteral("^[A-Za-z_]+\\s*="));
    static const QRegularExpression separators(QStringLiteral("[\\s&]+"));
    for (auto it = keyword.globalMatch(connection); it.hasNext();) {
        const QString rest = connection.mid(it.next().capturedEnd());
        if (rest.startsWith(QLatin1Char('\''))) {
            // A quoted value, up to its closing quote (\' and \\ escaped).
            QString value;
            bool closed = false;
            for (qsizetype i = 1; i < rest.size(); ++i) {
                const QChar c = rest.at(i);
                if (c == QLatin1Char('\\') && i + 1 < rest.size()) {
                    value += rest.at(++i);
                } else if (c == QLatin1Char('\'')) {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            add(value);
            if (closed)
                continue;
        }
        for (QString word : rest.split(separators, Qt::SkipEmptyParts)) {
            if (nextKeyword.match(word).hasMatch())
                break;
            word.remove(QLatin1Char('\''));
            add(word);
        }
    }
    static const QRegularExpression uri(QStringLiteral("^\\s*postgres(?:ql)?://([^@/?#]*)@"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch user = uri.match(connection);
    if (user.hasMatch()) {
        const QString info = user.captured(1);
        const qsizetype colon = info.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            add(info.mid(colon + 1));
    }
    return secrets;
}

}  // namespace

QString ServerAddress::withoutPassword(const QString& text, const QString& connection) {
    QString scrubbed = text;
    QStringList secrets = passwordsIn(connection);
    // The longest first: a part of one password may be another's whole.
    std::sort(secrets.begin(), secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : secrets) {
        if (secret.size() >= 4) {
            scrubbed.replace(secret, QStringLiteral("***"));
        } else {
            // A short one only where it stands as a word of its own.
            const QRegularExpression word(QStringLiteral("(?<![\\w])") +
                                          QRegularExpression::escape(secret) +
                                          QStringLiteral("(?![\\w])"));
            scrubbed.replace(word, QStringLiteral("***"));
        }
    }
    return scrubbed;
}

bool ServerAddress::isServerConnection(const QString& location) {
    const QString s = location.trimmed();
    if (s.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        s.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        return true;
    }
    static const QRegularExpression keyword(QStringLiteral("^[A-Za-z_]+\\s*="));
    return keyword.match(s).hasMatch();
}

ServerAddress::ServerAddress(const QString& connection) : m_raw(connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.trimmed().toUtf8().constData(), &error);
    if (!options) {
        const QString text =
            error ? withoutPassword(oneLine(QString::fromUtf8(error)), connection) : QString();
        if (error)
            PQfreemem(error);
        throw Error(QStringLiteral("La connessione al database indicata nelle impostazioni non è "
                                   "valida: va scritta come \"parola=valore\" separati da spazi, "
                                   "con tra apici un valore che contiene spazi. Correggerla nelle "
                                   "impostazioni"),
                    text);
    }
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString keyword = QString::fromUtf8(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        m_values.insert(keyword, value);
        m_ordered.append({keyword, value});
    }
    PQconninfoFree(options);
}

QString ServerAddress::describe() const {
    const QString host = value(QStringLiteral("host"));
    const QString port = value(QStringLiteral("port"));
    const QString service = value(QStringLiteral("service"));
    QString dbname = value(QStringLiteral("dbname"));
    QString text;
    if (!dbname.isEmpty())
        text = QStringLiteral("database \"%1\"").arg(dbname);
    if (!host.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QStringLiteral("sul server \"%1\"").arg(host);
        if (!port.isEmpty())
            text += QStringLiteral(" (porta %1)").arg(port);
    }
    if (!service.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QStringLiteral("del servizio \"%1\"").arg(service);
    }
    if (text.isEmpty())
        text = QStringLiteral("database predefinito sul server locale");
    return text;
}

QString ServerAddress::shortForm() const {
    const QString host = value(QStringLiteral("host"));
    const QString port = value(QStringLiteral("port"));
    const QString dbname = value(QStringLiteral("dbname"));
    const QString service = value(QStringLiteral("service"));
    if (host.isEmpty() && dbname.isEmpty() && !service.isEmpty()) {
        return QStringLiteral("servizio %1").arg(service);
    }
    QString s = host.isEmpty() ? QStringLiteral("localhost") : host;
    if (!port.isEmpty())
        s += QLatin1Char(':') + port;
    return s + QLatin1Char('/') + dbname;
}

QString ServerAddress::connectionString(const QString& database) const {
    QStringList parts;
    bool named = false;
    for (const auto& kv : m_ordered) {
        QString v = kv.second;
        if (kv.first == QLatin1String("dbname") && !database.isNull()) {
            v = database;
            named = true;
        }
        parts << kv.first + QLatin1Char('=') + quotedValue(v);
    }
    if (!named && !database.isNull())
        parts << QStringLiteral("dbname=") + quotedValue(database);
    return parts.join(QLatin1Char(' '));
}

void ServerAddress::configure(QSqlDatabase& db) const {
    // The driver quotes these four itself; everything else goes into the
    // options, where a ";" would be taken for a separator.
    QStringList options;
    bool timeout = false;
    for (const auto& kv : m_ordered) {
        const QString& k = kv.first;
        if (k == QLatin1String("host")) {
            db.setHostName(kv.second);
        } else if (k == QLatin1String("dbname")) {
            db.setDatabaseName(kv.second);
        } else if (k == QLatin1String("user")) {
            db.setUserName(kv.second);
        } else if (k == QLatin1String("password")) {
            db.setPassword(kv.second);
        } else {
            if (kv.second.contains(QLatin1Char(';'))) {
                throw Error(QStringLiteral("La connessione al %1 non è utilizzabile: il valore di "
                                           "\"%2\" contiene un punto e virgola")
                                .arg(describe(), k));
            }
            if (k == QLatin1String("connect_timeout"))
                timeout = true;
            options << k + QLatin1Char('=') + quotedValue(kv.second);
        }
    }
    if (!timeout)
        options << QStringLiteral("connect_timeout=") + QLatin1String(kConnectTimeoutSeconds);
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

}  // namespace marvesa
