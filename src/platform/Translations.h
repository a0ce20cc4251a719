// Qt's own texts (standard dialogs, edit-box menus, button captions) in Japanese, like the rest
// of the windows, whatever the user's locale.
#pragma once

namespace corvela::platform {

// Installs Qt's Japanese translations into the running application; false when they are not
// installed on this system (Debian's qt6-translations-l10n), in which case Qt's texts stay English.
bool InstallJapaneseQtTranslations();

}  // namespace corvela::platform
