.pragma library
// Scrolls `flickable` as little as needed for `target` (an item inside its `content`) to be
// whole in sight: how a page brings a control the keyboard reaches into view.

function reveal(flickable, content, target) {
    const top = target.mapToItem(content, 0, 0).y
    const bottom = top + target.height
    const last = Math.max(0, flickable.contentHeight - flickable.height)
    if (bottom > flickable.contentY + flickable.height)
        flickable.contentY = Math.min(last, bottom - flickable.height + 4)
    if (top < flickable.contentY)
        flickable.contentY = Math.max(0, top - 4)
}

// Whether `item` lies inside `ancestor`.
function within(item, ancestor) {
    for (let node = item; node; node = node.parent) {
        if (node === ancestor)
            return true
    }
    return false
}
