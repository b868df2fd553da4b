// Where extracted files may go: the containment test, the proof that a destination folder lies
// inside the output folder, and the free-name chooser for keepBoth. Everything here touches the
// disk and blocks: callers run it on the thread pool.

#include "engine/placement/placement.h"
#include "engine/rules/risks.h"
#include "engine/support/system_failures.h"

#include <QtGlobal>

#include <string>
#include <system_error>

namespace tessalune {

namespace placement {

fs::path toFsPath(const QString &text)
{
#ifdef Q_OS_WIN
    return fs::path(text.toStdWString());
#else
    const QByteArray bytes = nameBytes(text);
    return fs::path(std::string(bytes.constData(), std::size_t(bytes.size())));
#endif
}

QString fromFsPath(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    const std::string &bytes = path.native();
    return nameFromBytes(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
#endif
}

QString genericText(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.generic_wstring());
#else
    return fromFsPath(path);
#endif
}

fs::path entryPathOnDisk(const QString &entryPath)
{
#ifdef Q_OS_WIN
    return toFsPath(risks::windowsSafePath(entryPath));
#else
    return toFsPath(entryPath);
#endif
}

fs::path cleaned(const fs::path &path)
{
    fs::path normal = path.lexically_normal();
    // "/a/b/" keeps an empty last element; drop it so that parent_path() means "one up".
    while (!normal.empty() && !normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

fs::path joinBelow(const fs::path &folder, const fs::path &relative)
{
    fs::path::string_type joined = folder.native();
    const fs::path::string_type &tail = relative.native();
    if (joined.empty())
        return relative;
    if (!tail.empty()) {
        if (joined.back() != fs::path::preferred_separator && joined.back() != fs::path::value_type('/'))
            joined.push_back(fs::path::preferred_separator);
        std::size_t start = 0;
        // A leading separator in the tail would double up; the result stays below `folder` either way.
        while (start < tail.size()
               && (tail[start] == fs::path::preferred_separator || tail[start] == fs::path::value_type('/')))
            ++start;
        joined.append(tail, start, fs::path::string_type::npos);
    }
    return fs::path(std::move(joined));
}

bool withinResolvedRoot(const fs::path &resolvedDirectory, const fs::path &resolvedRoot)
{
    const fs::path::string_type &directory = resolvedDirectory.native();
    fs::path::string_type prefix = resolvedRoot.native();
    if (directory == prefix)
        return true;
    // A root that already ends in a separator ("/", a drive root) is its own prefix;
    // otherwise one separator must follow it, so that /data/a never contains /data/ab.
    if (prefix.empty())
        return false;
    if (prefix.back() != fs::path::preferred_separator && prefix.back() != fs::path::value_type('/'))
        prefix.push_back(fs::path::preferred_separator);
    return directory.size() > prefix.size() && directory.compare(0, prefix.size(), prefix) == 0;
}

bool withinRoot(const fs::path &directory, const fs::path &root)
{
    // Both sides with every link resolved; the comparison itself is exact.
    return system_failures::translated(system_failures::Side::destination, u"Cannot resolve folder", [&] {
        const fs::path resolvedRoot = fs::weakly_canonical(root);
        const fs::path resolvedDirectory = fs::weakly_canonical(directory);
        return withinResolvedRoot(resolvedDirectory, resolvedRoot);
    });
}

namespace {

void proveAndCreate(const fs::path &directory, const fs::path &root)
{
    const fs::path target = cleaned(directory);
    const fs::path rootPath = cleaned(root);

    // Walk up to the first folder that exists, looking at each step without following links.
    // The root itself is taken as the caller gave it: it is the measure of containment, and
    // a destination the user reached through a link must still be usable.
    fs::path current = target;
    for (;;) {
        if (current == rootPath && fs::is_directory(fs::status(current)))
            break;
        const fs::file_status status = fs::symlink_status(current);
        if (fs::is_directory(status))
            break;
        if (fs::is_symlink(status))
            fail(kLinkOutside);
        fs::path parent = current.parent_path();
        if (parent.empty() || parent == current)
            fail(kDestinationUnavailable);
        current = std::move(parent);
    }
    if (!withinRoot(current, rootPath))
        fail(kLinkOutside);
    fs::create_directories(target);
    // A link planted between the walk and the creation shows up here.
    if (!withinRoot(target, rootPath))
        fail(kLinkOutside);
}

} // namespace

void safeDirectory(const fs::path &directory, const fs::path &root)
{
    system_failures::translated(system_failures::Side::destination, u"Cannot create folder",
                                [&] { proveAndCreate(directory, root); });
}

fs::path availableName(const fs::path &target, const std::function<bool(const fs::path &)> &exists)
{
    using string_type = fs::path::string_type;
    const fs::path parent = target.parent_path();
    const string_type name = target.filename().native();
    // A dot at the very start (".profile") belongs to the name, not to an extension.
    const std::size_t dot = name.rfind(fs::path::value_type('.'));
    string_type base = name;
    string_type extension;
    if (dot != string_type::npos && dot >= 1) {
        base = name.substr(0, dot);
        extension = name.substr(dot);
    }
    for (int n = 2; n <= 9999; ++n) {
        const std::string number = " (" + std::to_string(n) + ")";
        string_type candidate = base;
        candidate.append(number.begin(), number.end());
        candidate += extension;
        fs::path candidatePath = parent / fs::path(candidate);
        if (!exists(candidatePath))
            return candidatePath;
    }
    fail(kNoFreeName);
}

fs::path availableNameOnDisk(const fs::path &target)
{
    return system_failures::translated(system_failures::Side::destination, u"Cannot examine file", [&target] {
        return availableName(target, [](const fs::path &candidate) {
            // A dangling link is a name that is taken, too.
            return fs::exists(fs::symlink_status(candidate));
        });
    });
}

} // namespace placement

} // namespace tessalune
