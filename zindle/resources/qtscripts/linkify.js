// Turns e-mail and web addresses in a text that is already HTML into links. Text inside
// existing anchors is left alone; each pass links at most max_matches matches.
var linkify = {
    add_wbrs: true,
    truncate_length: null,
    link_target: "_blank",
    link_titles: true,
    max_matches: 20,
    patterns: null,

    top_level_domains: "aero|arpa|biz|com|coop|edu|gov|info|int|mil|museum|name|net|org|travel|" +
        "ac|ad|ae|af|ag|ai|al|am|an|ao|aq|ar|as|at|au|aw|az|ba|bb|bd|be|bf|bg|bh|bi|bj|bm|bn|bo|br|bs|bt|bv|" +
        "bw|by|bz|ca|cc|cd|cf|cg|ch|ci|ck|cl|cm|cn|co|cr|cu|cv|cx|cy|cz|de|dj|dk|dm|do|dz|ec|ee|eg|eh|er|es|" +
        "et|fi|fj|fk|fm|fo|fr|ga|gd|ge|gf|gg|gh|gi|gl|gm|gn|gp|gq|gr|gs|gt|gu|gw|gy|hk|hm|hn|hr|ht|hu|id|ie|" +
        "il|im|in|io|iq|ir|is|it|je|jm|jo|jp|ke|kg|kh|ki|km|kn|kp|kr|kw|ky|kz|la|lb|lc|li|lk|lr|ls|lt|lu|lv|" +
        "ly|ma|mc|md|mg|mh|mk|ml|mm|mn|mo|mp|mq|mr|ms|mt|mu|mv|mw|mx|my|mz|na|nc|ne|nf|ng|ni|nl|no|np|nr|nu|" +
        "nz|om|pa|pe|pf|pg|ph|pk|pl|pm|pn|pr|ps|pt|pw|qa|re|ro|ru|rw|sa|sb|sc|sd|se|sg|si|sj|sk|sl|sm|sn|so|" +
        "sr|st|sv|sy|sz|tc|td|tf|tg|th|tj|tk|tm|tn|to|tp|tr|tt|tv|tw|tz|ua|ug|uk|um|us|uy|uz|va|vc|ve|vg|vi|" +
        "vn|vu|wf|ws|ye|yt|yu|za|zm|zw",

    build: function () {
        var scheme = "(?:[\\w-]{2,}):/{1,3}";
        var middle = "(?:[^\\s()]+|\\((\\S+)\\))";
        var end = "(?:\\((\\S+)\\)|[^\\s`!()\\[\\]{};:'\".,<>?\u00ab\u00bb\u201c\u201d\u2018\u2019])";
        var ending = "(?:" + middle + "*" + end + ")?";
        this.patterns = {
            email: "(?:\\s|\\A|^)[\\w.-]+\\+*[\\w.-]+@(?:(?:[\\w-]+\\.)+[A-Za-z]{2,6}|(?:\\d{1,3}\\.){3}\\d{1,3})",
            full: scheme + "\\w+(?:.\\w+)" + ending,
            bare: "\\w[\\w_-]*(?:\\.\\w[\\w_-]*)*\\.(?:" + this.top_level_domains + ")(?:[\\/\\?#]" + ending + ")?\\b"
        };
    },

    // Only web addresses become links; any other scheme stays text.
    is_web_address: function (address) {
        return /^https?:/i.test(address);
    },

    anchor: function (address, target, kind) {
        var href = kind === "email" ? "mailto:" + target : target;
        var title = kind === "email" ? "Email " + target : target;
        var text = this.add_wbrs ? address.replace(/([\/=])/g, "<wbr>$1") : address;
        return '<a target="' + this.link_target + '" href="' + href + '"' +
            (this.link_titles ? ' title="' + title + '"' : "") + ">" + text + "</a>";
    },

    pass: function (text, kind) {
        var re = new RegExp(this.patterns[kind], "g");
        var p = 0;
        var count = 0;
        var m;
        while ((m = re.exec(text)) !== null) {
            if (++count > this.max_matches)
                break;
            if (/<[aA]/.test(text.substring(p, m.index))) {
                var closing = /<\/[aA]>/g;
                closing.lastIndex = p;
                var close = closing.exec(text);
                if (close === null)
                    return text;
                p = closing.lastIndex;
                re.lastIndex = p;
                continue;
            }
            var address = m[0];
            if (kind === "full" && !this.is_web_address(address)) {
                p = m.index + address.length;
                re.lastIndex = p;
                continue;
            }
            var target = (kind === "bare" ? "http://" + address : address).replace(/"/g, "%22");
            var link = this.anchor(address, target, kind);
            text = text.substring(0, m.index) + link + text.substring(m.index + address.length);
            p = m.index + link.length;
            re.lastIndex = p;
        }
        return text;
    },

    linkify: function (text) {
        if (this.patterns === null)
            this.build();
        text = this.pass(text, "email");
        text = this.pass(text, "full");
        return this.pass(text, "bare");
    }
};
