/*
 * Holds the start-up error texts in seven languages inside the program itself, so that they can be
 * shown when no text file has been loaded. Each row carries its translations in the order of the
 * language numbers 0 to 6, and a key by which it is found. An error code is first turned into a
 * key, the key into a row by a linear search, and the language then picks the column; the caption
 * takes the same path with one fixed key. The data is constant and nothing needs to be set up
 * first. The two public text functions rely on their keys being present in the table, so a key has
 * to be renamed in both places.
 */
#include "Source/Core/StartupMessages.h"

#include <cstring>

// "\\n" is stored as the two characters backslash and n, as the texts have it.
const StartupMessage kStartupMessages[] = {
    {{u"Corrupted files or registry; please reinstall.",
      u"Fichiers ou registre corrumpu ; veuillez réinstaller.",
      u"Beschädigte Dateien oder Registry; bitte neu installieren.",
      u"Registro o file corrotti; prova a reinstallare.",
      u"Archivos o Registro defectuoso. Porfavor Reinstale",
      u"Förvrängd fil eller register. Var god installera om spelet.",
      u"파일 또는 레지스터리가 손상됐습니다. 재설치 하십시오."},
     "kErrCorruptFiles", 151450},
    {{u"Could not set graphics mode for unknown reason.",
      u"Affichage impossible pour une raison inconnue.",
      u"Grafik Modus konnte wegen eines unbekannten Grundes nicht umgestellt werden.",
      u"Impossibile impostare modalità grafica per ragioni ignote.",
      u"No se pudieron ajustar graficos por razones desconocidas",
      u"Kan inte ställa in grafikläget. Okänt fel.",
      u"알 수 없는 이유로 그래픽 모드를 설정할 수 없습니다."},
     "kErrNotSetGraphUnknown", 151460},
    {{u"Could not set graphics mode because depth buffering and/or neither 800x600x16 or 800x600x32 is available.",
      u"Affichage impossible car la mémoire tampon et/ou les modes 800x600x16 ou 800x600x32 ne sont disponibles.",
      u"\"Grafik Modus konnte nicht umgestellt werden, weil eine Tiefen Pufferung von 800x600x16 und/oder 800x600x32 nicht unterstützt wird/werden.\"",
      u"Impossibile impostare modalità grafica perché il depth buffering e/o le opzioni 800x600x16 o 800x600x32 non sono disponibili.",
      u"No se pudo ajustar el modo Graficos porque la profundidad de campo para 800x600x16 or 800x600x32 no esta disponible",
      u"Kan inte ställa in grafikläget. Djupbuffring och/eller 800x600x16 eller 800x600x32 är inte tillgängligt.",
      u"\"800x600x16, 800x600x32 또는 색상 버퍼링이 지원되지 않아서 그래픽 모드를 설정할 수 없습니다.\""},
     "kErrNotSetGraphDepthBuff", 151470},
    {{u"There is not enough free hard drive space or other system resources.\\n Please shutdown other applications and try again.",
      u"Ressources système ou espace disque insuffisant. Veuillez fermer d'autres applications et réessayer.",
      u"Es ist nicht genügend freier Festplattenspeicher oder andere Systemresourcen verfügbar. \\n Bitte schliesse andere Anwendungen und versuche es erneut.",
      u"\"Non c'è abbastanza spazio libero su disco rigido o altre risorse di sistema.\\n Per favore, chiudi tutte le altre applicazioni e riprova.\"",
      u"No hay espacio suficiente en el disco duro o en otras fuentes. Porfavor cierre otras aplicaciónes e intentelo de nuevo.",
      u"Det finns inte tillräckligt med hårddiskutrymme eller systemresurser.\\nAvsluta övriga program och försök igen.",
      u"충분한 하드 공간 또는 시스템 자원이 부족합니다.\\n 기타 프로그램을 종료한 후 재시도 하십시오."},
     "kErrNotEnoughFreeSpace", 151480},
    {{u"There is not enough free hard drive space. At least 300MB is required.",
      u"Il n'y a pas assez d'espace libre sur votre disque dur. 300 Mo min. sont requis.",
      u"Es ist nicht genügend freier Festplattenspeicher verfügbar. Mindestens 300MB werden benötigt.",
      u"Non c'è abbastanza spazio libero disponibile sul disco rigido. Sono necessari almeno 300 MB. ",
      u"No hay espacio suficiente en el Disco Duro. Por lo menos 300Mb Requeridos.",
      u"Det finns inte tillräckligt med ledigt hårddiskutrymme. Minst 300 MB krävs.",
      u"하드 디스크 공간이 부족합니다. 최소 300MB의 공간이 필요합니다."},
     "kErr300MBRequired", 151500},
    {{u"Tarvex Brakhan 2 Error",
      u"Erreur Tarvex Brakhan 2",
      u"Tarvex Brakhan 2 Fehler",
      u"Errore Tarvex Brakhan 2",
      u"Tarvex Brakhan 2 Error",
      u"Tarvex Brakhan 2 felmeddelande",
      u"Tarvex Brakhan 2 오류"},
     "kErrTRQQRZError", 151520},
    {{u"DirectX 8.1 or later is required to run.",
      u"DirectX8.1 ou une version plus récente est requis pour lancer le jeu.    ",
      u"DirectX 8.1 oder später ist zum ausführen benötigt.",
      u"Richieste DirectX 8.1 o successive.",
      u"DirectX8.1 o superior requerido para funcionar.",
      u"DirectX 8.1 eller senare krävs för att spelet ska fungera.",
      u"게임 실행을 위해서는 DirectX 8.1 또는 그 이상이 필요합니다.     "},
     "kErrDX81Required", 151640},
    {{u"Tarvex Brakhan 2 is unable to continue because My Documents is full or mapped to a read-only path. This situation prevents save files from being created.",
      u"Tarvex Brakhan 2 ne peut continuer car Mes Documents est rempli ou est en lecture seule. Ceci empêche de créer des fichiers de sauvegarde.",
      u"\"Tarvex Brakhan 2 kann nicht weiter fortgesetzt werden, weil Eigene Dateien voll oder schreibgeschützt ist. Es können keine Spielstände  erstellt werden.\"",
      u"\"Tarvex Brakhan 2 non può andare avanti perchè la cartella \"\"Documenti\"\" è piena, oppure è assegnata a un indirizzo di sola lettura. Ciò impedisce la creazione di file di salvataggio.\"",
      u"\"Tarvex Brakhan 2 No puede continuar porque el archivo Mis Documentos, esta lleno, o activado como Solo Lectura. Esta situación impide modificar archivos guardados.\"",
      u"Tarvex Brakhan 2 kan inte installeras. Mappen Mina dokument är full eller skrivskyddad. Användarfiler kan ej skapas.",
      u"‘내 문서’가 가득 찼거나 읽기 전용으로 설정되어 있어서 Tarvex Brakhan 2 에서 필요한 저장 파일을 생성할 수 없습니다."},
     "kErrUnabletoCon", 151650},
};
// Derived from the array, so a new row is counted without further change; the eight rows above
// give 8. The cast turns the unsigned size_t quotient into the int that the header declares.
const int kStartupMessageCount = int(sizeof kStartupMessages / sizeof kStartupMessages[0]);

// Compares the whole key, case included, and gives the first row that matches. The result points
// into the constant table: it stays valid for the whole run and must not be freed. The key must be
// a real string, as strcmp reads it without a null test.
const StartupMessage* FindStartupMessage(const char* key) {
    // The loop variable has to be a reference: the function returns its address, which must be
    // that of the table row and not of a copy that dies with the loop.
    for (const StartupMessage& m : kStartupMessages)
        if (!strcmp(m.key, key)) return &m;
    // Reached only for a key that no row has. A caller with a key from elsewhere must test for
    // this null; the two functions below pass only keys that are in the table and use the result
    // directly.
    return nullptr;
}

// Goes from code to key to row to column. Code 4 with language 2, for example, selects
// "kErrNotSetGraphDepthBuff" and then text[2], the German text. The result is constant data owned
// by the table or the program, not by the caller. A "\\n" inside a text is handed out as its two
// characters, so turning it into a line break is left to whoever shows the text.
const char16_t* StartupErrorText(int code, int language) {
    // The columns run from 0 to 6, so -1 or 7 would index outside the row; both become 0, English,
    // as SetLanguage does with a language out of range.
    if (language < 0 || language > 6) language = 0;
    // Has no starting value: each case below either returns or assigns it, and a new case must do
    // the same before the lookup reads it.
    const char* key;
    switch (code) {
    // Returns before the lookup because no row holds this sentence; the language plays no part
    // here.
    case 1: return u"Unknown problem initializing graphics.";
    case 2: key = "kErrNotSetGraphUnknown"; break;
    // The codes do not follow the order of the rows: code 3 leads to the fourth row and code 4 to
    // the third. This is why the mapping goes through keys, and why rows can be moved without
    // changing what a code shows.
    case 3: key = "kErrNotEnoughFreeSpace"; break;
    case 4: key = "kErrNotSetGraphDepthBuff"; break;
    case 5: key = "kErr300MBRequired"; break;
    case 8: key = "kErrUnabletoCon"; break;
    // Takes every code without a case of its own, 0, 6 and 7 included. Code 7, which
    // PlatformSystem::Init sets when the keyboard hook cannot be installed, therefore shows the
    // text about corrupted files.
    default: key = "kErrCorruptFiles"; break;
    }
    // Needs no null test as long as each key named in the switch has a row; removing or renaming a
    // row means changing the switch too.
    return FindStartupMessage(key)->text[language];
}

// The caption is the same for every error code and varies by language alone: 5 gives the Swedish
// one, and a number outside 0 to 6 gives the English one.
const char16_t* StartupErrorCaption(int language) {
    if (language < 0 || language > 6) language = 0;
    return FindStartupMessage("kErrTRQQRZError")->text[language];
}
