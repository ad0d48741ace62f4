// The chat page's script. The application talks to it through the "WebBridge" object: it
// emits the bridge's signals, handled here, and the page calls the bridge's slots back.
// Blocks are the element children of #chat_text (markup of the message renderer).

var JOIN_WINDOW_MS = 60000;
var LINK_TEXT_LIMIT = 100;
var WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
var MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
              "October", "November", "December"];
var OPENABLE_PROTOCOLS = { "http:": true, "https:": true, "mailto:": true };

function chatText() {
    return document.getElementById("chat_text");
}

function timeOf(element) {
    return Number(element.getAttribute("time")) || 0;
}

function hasClass(element, name) {
    return element.classList.contains(name);
}

function firstOfClass(element, name) {
    return element.getElementsByClassName(name)[0];
}

// "Wednesday, March 4, 2015" in the page's local time.
function dateText(date) {
    return WEEKDAYS[date.getDay()] + ", " + MONTHS[date.getMonth()] + " " + date.getDate() + ", " + date.getFullYear();
}

function sameDay(a, b) {
    return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

function shortenLinks(block) {
    if (hasClass(block, "systemMessage"))
        return;
    var text = firstOfClass(block, "msgText");
    if (!text)
        return;
    var links = text.getElementsByTagName("a");
    for (var i = 0; i < links.length; ++i) {
        if (links[i].innerHTML.length > LINK_TEXT_LIMIT)
            links[i].innerHTML = links[i].innerHTML.substring(0, LINK_TEXT_LIMIT - 3) + "...";
    }
}

// The prettifier runs once for all pages, behind the bridge.
function colourCode(code) {
    code.innerHTML = WebBridge.prettify(code.innerHTML);
    code.classList.add("prettyprinted");
}

// Code holding a hidden part whose text waits aside is coloured when the part is first shown.
function prettify(block) {
    var code = block.getElementsByClassName("prettyprint");
    for (var i = 0; i < code.length; ++i) {
        if (hasClass(code[i], "prettyprinted") || code[i].hasAttribute("data-part") || code[i].querySelector("[data-part]"))
            continue;
        colourCode(code[i]);
        WebBridge.updateWebView();
    }
}

function joinToPrevious(previous, current) {
    var name = firstOfClass(current, "nameBlock");
    if (name) {
        name.innerHTML = "";
        name.style.borderTop = "none";
    }
    var cells = previous.getElementsByTagName("td");
    for (var i = 0; i < cells.length; ++i)
        cells[i].style.paddingBottom = "0";
    current.classList.remove("chatBlock");
    if (hasClass(current, "me")) {
        current.classList.remove("me");
        current.classList.add("meJoined");
    }
    current.classList.remove("them");
    current.classList.add("chatBlockJoined");
    var time = firstOfClass(current, "timeBlock");
    if (time)
        time.parentNode.removeChild(time);
}

function arrangePair(previous, current) {
    var previousTime = timeOf(previous);
    var currentTime = timeOf(current);
    if (!previousTime || !currentTime)
        return;
    var previousUser = previous.getAttribute("userid");
    var currentUser = current.getAttribute("userid");
    if (previousUser && previousUser === currentUser && currentTime - previousTime <= JOIN_WINDOW_MS
        && !hasClass(current, "systemMessage"))
        joinToPrevious(previous, current);
    var currentDate = new Date(currentTime);
    if (!sameDay(new Date(previousTime), currentDate)) {
        var divider = "<div class='dateDivider'>" + dateText(currentDate) + "</div>";
        WebBridge.debug("onDomInserted inserting :: " + divider);
        current.insertAdjacentHTML("beforebegin", divider);
    }
}

// Drops the text (line ends of the markup) parsed around a new block, so that the container
// keeps element children only, which the walks over its children expect.
function dropTextAround(block) {
    while (block.previousSibling && block.previousSibling.nodeType !== Node.ELEMENT_NODE)
        block.parentNode.removeChild(block.previousSibling);
    while (block.nextSibling && block.nextSibling.nodeType !== Node.ELEMENT_NODE)
        block.parentNode.removeChild(block.nextSibling);
}

function onDomInserted(list) {
    try {
        var blocks = [];
        for (var i = 0; i < list.length; ++i) {
            dropTextAround(list[i]);
            prettify(list[i]);
            shortenLinks(list[i]);
            blocks.push(list[i]);
        }
        if (blocks.length) {
            var before = blocks[0].previousElementSibling;
            var after = blocks[blocks.length - 1].nextElementSibling;
            if (before)
                blocks.unshift(before);
            if (after)
                blocks.push(after);
        }
        for (var j = 1; j < blocks.length; ++j)
            arrangePair(blocks[j - 1], blocks[j]);
    } catch (error) {
        WebBridge.debug("exception: " + error);
    }
}

function onTroubleSendingMessage(nodeId) {
    console.log("trouble message sending " + nodeId);
    var block = document.getElementById(nodeId);
    var text = block && firstOfClass(block, "msgText");
    if (text)
        text.className = "msgTextError";
}

function removeLastPresence(bareJid) {
    WebBridge.debug("removeLastPresence: " + bareJid);
    try {
        var target = "presence_" + bareJid;
        var nodes = chatText().childNodes;
        for (var i = nodes.length - 1; i > 0; --i) {
            var node = nodes[i];
            var name = node.nodeType === Node.ELEMENT_NODE ? node.getAttribute("name") : null;
            if (!name || name.indexOf("presence_") < 0)
                return;
            if (name === target) {
                node.parentNode.removeChild(node);
                return;
            }
        }
    } catch (error) {
        WebBridge.debug("removeLastPresence exception: " + error);
    }
}

function onNinjaEdit(userId, original, replacement) {
    WebBridge.debug("onNinjaEdit " + userId + ", " + original + ", " + replacement);
    try {
        var blocks = document.getElementsByClassName(userId);
        var last = blocks[blocks.length - 1];
        var age = Date.now() - timeOf(last);
        WebBridge.debug("age of the corrected block: " + age);
        if (age >= JOIN_WINDOW_MS) {
            WebBridge.ninjaResult(false);
            return;
        }
        var text = firstOfClass(last, "msgText");
        var plain = text.textContent;
        var at = plain.indexOf(original);
        if (at >= 0)
            plain = plain.substring(0, at) + replacement + plain.substring(at + original.length);
        text.textContent = plain;
        WebBridge.ninjaResult(true);
    } catch (error) {
        WebBridge.debug("exception: " + error);
    }
}

function mentionedNameClicked(jid) {
    WebBridge.onMentionedNameClicked(jid);
    WebBridge.debug("mentioned name clicked " + jid);
}

function onClearAllContent() {
    WebBridge.debug("going to remove all child nodes of chat_text");
    var container = chatText();
    while (container.firstChild)
        container.removeChild(container.firstChild);
}

function imagePreviewToggle(blockNode) {
    var thumbnail = firstOfClass(blockNode, "thumbnail");
    var hiddenLine = firstOfClass(blockNode, "hiddenImage");
    var arrow = firstOfClass(blockNode, "hide");
    var hide = thumbnail.style.display !== "none";
    thumbnail.style.display = hide ? "none" : "";
    if (hiddenLine)
        hiddenLine.style.display = hide ? "" : "none";
    if (arrow)
        arrow.innerHTML = hide ? "<img src='qrc:/icons/arrow_drawer_down.png'>" : "<img src='qrc:/icons/arrow_drawer.png'>";
    WebBridge.updateWebView();
}

// A hidden part comes with its text aside, escaped (the page would otherwise parse all parts
// at arrival): when first shown, the application marks it up and that becomes the part's
// content. The first part is a span in the code element, the later ones are code elements
// themselves.
function fillPart(part) {
    var text = part.getAttribute("data-part");
    if (text === null)
        return;
    part.removeAttribute("data-part");
    part.innerHTML = WebBridge.hiddenPartHtml(text, hasClass(part, "verbatim"));
    var code = hasClass(part, "prettyprint") ? part : part.parentNode;
    if (hasClass(code, "prettyprint"))
        colourCode(code);
}

// The hidden rest of a long text comes in parts: each click shows one more, so that no click
// lays out more than one part; once all show, the next click hides them all.
function textPreviewToggle(blockNode, toggle) {
    var ellipsis = firstOfClass(blockNode, "ellipsis");
    var parts = blockNode.getElementsByClassName("hiddenText");
    var next = -1;
    for (var i = 0; i < parts.length && next < 0; ++i) {
        if (parts[i].style.display === "none")
            next = i;
    }
    if (next >= 0) {
        fillPart(parts[next]);
        parts[next].style.display = "";
        toggle.innerHTML = next === parts.length - 1 ? "Hide full text" : "Show more";
        ellipsis.style.display = "none";
    } else {
        for (var j = 0; j < parts.length; ++j)
            parts[j].style.display = "none";
        toggle.innerHTML = "Show full text";
        ellipsis.style.display = "inline";
    }
    WebBridge.updateWebView();
}

// Links never run in the page: only web and mail addresses go on, to the application.
function refuseOtherLinks(event) {
    for (var node = event.target; node; node = node.parentNode) {
        if (node.nodeName === "A" && node.hasAttribute("href")) {
            if (!OPENABLE_PROTOCOLS[node.protocol])
                event.preventDefault();
            return;
        }
    }
}

// An image the page may not load (or that fails) takes no room, rather than showing the
// engine's broken-image box.
function hideFailedImage(event) {
    if (event.target.nodeName === "IMG")
        event.target.style.display = "none";
}

WebBridge.clearAllContent.connect(onClearAllContent);
WebBridge.troubleSendingMessage.connect(onTroubleSendingMessage);
WebBridge.domInsertedList.connect(onDomInserted);
WebBridge.removeLastPresence.connect(removeLastPresence);
WebBridge.ninjaEdit.connect(onNinjaEdit);
window.onscroll = function () { WebBridge.windowScroll(); };
document.addEventListener("click", refuseOtherLinks, true);
document.addEventListener("error", hideFailedImage, true);
