// Printout captions of the demo bank in English (language 1) and Afrikaans (language 2).
#include <array>
#include <string>

#include "DemoContent.h"

namespace {

// One caption ID with its English and Afrikaans text; Add turns each one into two DemoString rows.
struct Caption {
  int id;
  const char* english;
  const char* afrikaans;
};

// Captions with a meaning of their own; every other ID of the ranges is filled from the
// numbered groups further down.
const Caption kCaptions[] = {
    {100, "Question Sheet", "Vraestel"},
    {101, "Question Paper", "Vraestel sonder antwoordspasie"},
    {102, "Answer Sheet", "Antwoordblad"},
    {103, "Memorandum", "Memorandum"},
    {104, "Exercise", "Oefening"},
    {105, "Class Test", "Klastoets"},
    {106, "Examination", "Eksamen"},
    {107, "Assignment", "Opdrag"},
    {108, "Worksheet", "Werkkaart"},
    {109, "Revision", "Hersiening"},
    {110, "Homework", "Huiswerk"},
    {111, "Term 1", "Kwartaal 1"},
    {112, "Term 2", "Kwartaal 2"},
    {113, "Term 3", "Kwartaal 3"},
    {114, "Term 4", "Kwartaal 4"},
    {115, "Mid-year Examination", "Middeljaarse eksamen"},
    {116, "Final Examination", "Finale eksamen"},
    {117, "Practice Test", "Oefentoets"},
    {118, "Quiz", "Vasvra"},
    {119, "Baseline Assessment", "Basislynassessering"},
    {120, "Name:", "Naam:"},
    {121, "Subject:", "Vak:"},
    {122, "Total Marks:", "Totale punte:"},
    {123, "Class:", "Klas:"},
    {124, "Date:", "Datum:"},
    {125, "Question", "Vraag"},
    {126, "Questions", "Vrae"},
    {127, "Page", "Bladsy"},
    {128, "Pages", "Bladsye"},
    {129, "Section", "Afdeling"},
    {130, "Sections", "Afdelings"},
    {131, "Mark", "Punt"},
    {132, "Marks", "Punte"},
    {133, "Answer", "Antwoord"},
    {134, "Explanation:", "Verduideliking:"},
    {135, "True / False", "Waar / Onwaar"},
    {136, "Multiple Choice", "Meervoudige keuse"},
    {137, "Short Question", "Kort vraag"},
    {138, "Drag / Drop", "Sleep / Los"},
    {139, "Long Question", "Lang vraag"},
    {140, "True", "Waar"},
    {141, "False", "Onwaar"},
    {142, "(Refer to %s)", "(Verwys na %s)"},
    {143, "(Refer to %s and %s)", "(Verwys na %s en %s)"},
    {144,
     "Question %d refers to the following graphic:", "Vraag %d verwys na die volgende grafiek:"},
    {145, "Question %d refers to the following text:", "Vraag %d verwys na die volgende teks:"},
    {146,
     "Question %d refers to the following addenda:", "Vraag %d verwys na die volgende byvoegsels:"},
    {147, "Questions %d to %d refer to the following graphic:",
     "Vrae %d tot %d verwys na die volgende grafiek:"},
    {148, "Questions %d to %d refer to the following graphics:",
     "Vrae %d tot %d verwys na die volgende grafieke:"},
    {149, "Questions %d to %d refer to the following text:",
     "Vrae %d tot %d verwys na die volgende teks:"},
    {150, "Questions %d to %d refer to the following texts:",
     "Vrae %d tot %d verwys na die volgende tekste:"},
    {151, "Questions %d to %d refer to the following graphics and texts:",
     "Vrae %d tot %d verwys na die volgende grafieke en tekste:"},
    {152, "Figure %d", "Figuur %d"},
    {153, "Figure %d: %s", "Figuur %d: %s"},
    {154, "Text %d", "Teks %d"},
    {155, "Text %d: %s", "Teks %d: %s"},
    {156, "Addendum", "Byvoegsel"},
    {157, "Addenda", "Byvoegsels"},
    {158, "Graphic", "Grafiek"},
    {159, "Graphics", "Grafieke"},
    {160, "Text Passage", "Leesstuk"},
    {161, "Text Passages", "Leesstukke"},
    {162, "Continued", "Vervolg"},
    {163, "Continued on the next page", "Vervolg op die volgende bladsy"},
    {164, "Long Question", "Lang vraag"},
    {165, "Sub-question", "Subvraag"},
    {166, "Sub-questions", "Subvrae"},
    {167, "Write your answer in the space below.", "Skryf jou antwoord in die spasie hieronder."},
    {168, "Marks awarded", "Punte toegeken"},
    {169, "%d per blank", "%d per oop spasie"},
    {170, "Answers may be given in any order", "Antwoorde mag in enige volgorde gegee word"},
    // 39-52: general labels of a paper.
    {39, "Learner", "Leerder"},
    {40, "Teacher", "Onderwyser"},
    {41, "School", "Skool"},
    {42, "Grade", "Graad"},
    {43, "Time allowed:", "Tyd toegelaat:"},
    {44, "minutes", "minute"},
    {45, "hours", "ure"},
    {46, "Instructions", "Instruksies"},
    {47, "Read all the questions carefully.", "Lees al die vrae aandagtig deur."},
    {48, "Answer all the questions.", "Beantwoord al die vrae."},
    {49, "Show all your working.", "Toon al jou bewerkings."},
    {50, "Number your answers exactly as the questions are numbered.",
     "Nommer jou antwoorde presies soos die vrae genommer is."},
    {51, "End of the paper", "Einde van die vraestel"},
    {52, "Signature", "Handtekening"},
    // 366-377: instructions.
    {366, "Use a blue or black pen.", "Gebruik 'n blou of swart pen."},
    {367, "Calculators may be used.", "Sakrekenaars mag gebruik word."},
    {368, "Calculators may not be used.", "Sakrekenaars mag nie gebruik word nie."},
    {369, "Write neatly and legibly.", "Skryf netjies en leesbaar."},
    {370, "Diagrams are not drawn to scale.", "Diagramme is nie volgens skaal geteken nie."},
    {371, "Round off your answers to two decimal places.",
     "Rond jou antwoorde tot twee desimale plekke af."},
    {372, "Choose the correct answer.", "Kies die korrekte antwoord."},
    {373, "Indicate whether the statement is true or false.",
     "Dui aan of die stelling waar of onwaar is."},
    {374, "Fill in the missing words.", "Vul die ontbrekende woorde in."},
    {375, "Study the graphic before you answer.", "Bestudeer die grafiek voordat jy antwoord."},
    {376, "Read the passage before you answer.", "Lees die leesstuk voordat jy antwoord."},
    {377, "Good luck!", "Sterkte!"},
};

// Months fill IDs 20-31 and weekdays fill 32-38, Monday first. Each English array lines up index
// by index with its Afrikaans twin. AddPrintoutStrings loops exactly over each array's size and
// its own ID range, so an entry added or removed must change the loop bound and the range
// together. Growing a group past its range runs into the next range, such as 39 after the days.
const std::array<const char*, 12> kMonthsEn = {"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
const std::array<const char*, 12> kMonthsAf = {"Januarie",  "Februarie", "Maart",    "April",
                                               "Mei",       "Junie",     "Julie",    "Augustus",
                                               "September", "Oktober",   "November", "Desember"};
const std::array<const char*, 7> kDaysEn = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                            "Friday", "Saturday", "Sunday"};
const std::array<const char*, 7> kDaysAf = {"Maandag", "Dinsdag",  "Woensdag", "Donderdag",
                                            "Vrydag",  "Saterdag", "Sondag"};
// Numbers fill 326-345 and ordinals 346-365; index 0 holds "one" and "first", so ID 326 is one and
// 345 is twenty.
const std::array<const char*, 20> kNumbersEn = {
    "one",     "two",     "three",     "four",     "five",     "six",      "seven",
    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen", "fourteen",
    "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
const std::array<const char*, 20> kNumbersAf = {
    "een",     "twee",    "drie",      "vier",    "vyf",       "ses",     "sewe",
    "agt",     "nege",    "tien",      "elf",     "twaalf",    "dertien", "veertien",
    "vyftien", "sestien", "sewentien", "agttien", "negentien", "twintig"};
const std::array<const char*, 20> kOrdinalsEn = {
    "first",     "second",    "third",       "fourth",     "fifth",      "sixth",      "seventh",
    "eighth",    "ninth",     "tenth",       "eleventh",   "twelfth",    "thirteenth", "fourteenth",
    "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth"};
const std::array<const char*, 20> kOrdinalsAf = {
    "eerste",    "tweede",    "derde",       "vierde",    "vyfde",       "sesde",     "sewende",
    "agtste",    "negende",   "tiende",      "elfde",     "twaalfde",    "dertiende", "veertiende",
    "vyftiende", "sestiende", "sewentiende", "agttiende", "negentiende", "twintigste"};
// Subject names for IDs 420-439, in the same order in both arrays so that each ID pairs a subject
// with its own translation.
const std::array<const char*, 20> kSubjectsEn = {"Mathematics",
                                                 "Mathematical Literacy",
                                                 "Natural Sciences",
                                                 "Physical Sciences",
                                                 "Life Sciences",
                                                 "Geography",
                                                 "History",
                                                 "English",
                                                 "Afrikaans",
                                                 "French",
                                                 "Economic Management Sciences",
                                                 "Accounting",
                                                 "Business Studies",
                                                 "Life Orientation",
                                                 "Technology",
                                                 "Computer Applications Technology",
                                                 "Information Technology",
                                                 "Creative Arts",
                                                 "Music",
                                                 "Consumer Studies"};
const std::array<const char*, 20> kSubjectsAf = {"Wiskunde",
                                                 "Wiskundige Geletterdheid",
                                                 "Natuurwetenskappe",
                                                 "Fisiese Wetenskappe",
                                                 "Lewenswetenskappe",
                                                 "Aardrykskunde",
                                                 "Geskiedenis",
                                                 "Engels",
                                                 "Afrikaans",
                                                 "Frans",
                                                 "Ekonomiese en Bestuurswetenskappe",
                                                 "Rekeningkunde",
                                                 "Besigheidstudies",
                                                 "Lewensoriëntering",
                                                 "Tegnologie",
                                                 "Rekenaartoepassingstegnologie",
                                                 "Inligtingstegnologie",
                                                 "Skeppende Kunste",
                                                 "Musiek",
                                                 "Verbruikerstudies"};

// Each ID becomes two rows, language 1 with the English text and then language 2 with the
// Afrikaans. The brace lists fill DemoString's StringID, LanguageNumber and Value by position, so
// reordering those fields would silently swap them.
void Add(DemoBank& bank, int id, const std::string& en, const std::string& af) {
  bank.Strings.push_back({id, 1, en});
  bank.Strings.push_back({id, 2, af});
}

}  // namespace

// Every printout caption of the ranges 20-52, 100-170 and 300-477 in both languages.
void AddPrintoutStrings(DemoBank& bank) {
  // Captions go in first, in table order, so bank.Strings is not sorted by ID; the numbered groups
  // follow. No ID appears twice, and together the groups cover 20-52, 100-170 and 300-477: 282 IDs
  // and 564 rows. Both texts of each caption carry the same %d and %s placeholders in the same
  // order. IDs 139 and 164 hold the same words but stay separate rows.
  for (const Caption& c : kCaptions) Add(bank, c.id, c.english, c.afrikaans);
  // Months sit at 20 + i: i = 0 gives ID 20 for January, and i = 11 gives 31 for December.
  for (int i = 0; i < 12; ++i) Add(bank, 20 + i, kMonthsEn[i], kMonthsAf[i]);  // 20-31
  for (int i = 0; i < 7; ++i) Add(bank, 32 + i, kDaysEn[i], kDaysAf[i]);       // 32-38
  // Option letters A-Z: 'A' + 25 is 'Z' at ID 325, so the 26 IDs end just before the numbers at
  // 326.
  for (int i = 0; i < 26; ++i) {                                               // 300-325
    const std::string letter(1, char('A' + i));
    Add(bank, 300 + i, "Option " + letter, "Opsie " + letter);
  }
  for (int i = 0; i < 20; ++i) Add(bank, 326 + i, kNumbersEn[i], kNumbersAf[i]);    // 326-345
  for (int i = 0; i < 20; ++i) Add(bank, 346 + i, kOrdinalsEn[i], kOrdinalsAf[i]);  // 346-365
  // Section letters take 378-403, right after the instructions that kCaptions holds at 366-377.
  for (int i = 0; i < 26; ++i) {                                                    // 378-403
    const std::string letter(1, char('A' + i));
    Add(bank, 378 + i, "Section " + letter, "Afdeling " + letter);
  }
  // Term tests 1-4. The Afrikaans joins the number and the word with a hyphen, giving "Kwartaal
  // 1-toets" for ID 404.
  for (int i = 0; i < 4; ++i) {  // 404-407
    const std::string n = std::to_string(i + 1);
    Add(bank, 404 + i, "Term " + n + " Test", "Kwartaal " + n + "-toets");
  }
  // Grades 1-12 take 408-419, after the term tests and before the subjects.
  for (int i = 0; i < 12; ++i) {  // 408-419
    const std::string n = std::to_string(i + 1);
    Add(bank, 408 + i, "Grade " + n, "Graad " + n);
  }
  for (int i = 0; i < 20; ++i) Add(bank, 420 + i, kSubjectsEn[i], kSubjectsAf[i]);  // 420-439
  // Mark counts 1-20. n is compared as text, so only "1" takes the singular: ID 440 is "1 mark" /
  // "1 punt" and 441 is "2 marks" / "2 punte".
  for (int i = 0; i < 20; ++i) {                                                    // 440-459
    const std::string n = std::to_string(i + 1);
    Add(bank, 440 + i, n == "1" ? "1 mark" : n + " marks", n == "1" ? "1 punt" : n + " punte");
  }
  // Paper 1 to Paper 18 close the range at 477, the highest ID filled here.
  for (int i = 0; i < 18; ++i) {  // 460-477
    const std::string n = std::to_string(i + 1);
    Add(bank, 460 + i, "Paper " + n, "Vraestel " + n);
  }
}
