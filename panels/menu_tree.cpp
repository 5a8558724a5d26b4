#include "panels/menu_tree.h"

#include "panels/content_tables.h"

namespace reader {

MenuPanel menu_panel(const ContentTables& content, uint16_t title, uint16_t body) {
    MenuPanel panel;
    panel.title = title_text(content.titles[title].text);
    for (const std::string& line : body_lines(content.bodies[body].text))
        panel.items.push_back({line, "", -1});
    return panel;
}

std::vector<std::string> body_lines(const char* text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char* p = text; *p && *p != '@'; ++p) {
        if (*p == '~') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += *p;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string title_text(const char* text) {
    std::string title;
    for (const char* p = text; *p && *p != '~'; ++p) title += *p;
    return title;
}

std::string record_file_name(const NameRecord& record) {
    std::string base(reinterpret_cast<const char*>(record.bytes + 1), 8);
    std::string ext(reinterpret_cast<const char*>(record.bytes + 9), 3);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

}  // namespace reader
