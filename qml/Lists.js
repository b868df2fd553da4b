.pragma library
// Small helpers for the string lists the root state exposes.

// The position of `value` in `list`, or -1: what a drop-down shows as its current choice.
function indexOf(list, value) {
    for (var i = 0; i < list.length; ++i) {
        if (list[i] === value)
            return i;
    }
    return -1;
}
