.pragma library
// Text that wraps only at its spaces. Line breaking allows a break between almost any two
// characters of Japanese and Chinese, which splits a name like "アーカイブ" in the middle; a
// word joiner (U+2060, drawn as nothing) between the characters of each word forbids that.

function keepWordsWhole(text) {
    return text.split(" ").map(function (word) { return Array.from(word).join("\u2060") }).join(" ")
}
