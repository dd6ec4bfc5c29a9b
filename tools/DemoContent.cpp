// The demo bank: grades 8 to 10 with their subjects, topics, exercises and questions.
#include "DemoContent.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A small deterministic generator, so that every build gives the same bank.
class TRandom {
 public:
  // The same seed always gives the same sequence. The whole bank therefore depends on the order
  // and number of draws: adding, removing or moving one Between call changes every question after
  // it.
  explicit TRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // Each call advances the state by a fixed odd step and mixes the result with shifts and
    // multiplications; all arithmetic wraps modulo 2^64.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from lo to hi, both included.
  int Between(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }

 private:
  uint64_t state_;
};

// Every {a} is replaced with a, then every {b} with b. Templates without {b} ignore b; with a =
// iron and b = Fe, the chemical-symbol template names iron and Fe.
std::string Fill(std::string text, const std::string& a, const std::string& b = {}) {
  for (size_t at; (at = text.find("{a}")) != std::string::npos;) text.replace(at, 3, a);
  for (size_t at; (at = text.find("{b}")) != std::string::npos;) text.replace(at, 3, b);
  return text;
}

// The amount is given in cents and written with a decimal comma: 4530 gives €45,30 and 600 gives
// €6,00. The two cent digits are written one by one, so 5 cents keeps its leading zero as ,05.
std::string Money(int cents) {
  std::string s = std::to_string(cents / 100) + ",";
  const int c = cents % 100;
  s += char('0' + c / 10);
  s += char('0' + c % 10);
  return "€" + s;
}

// ---- Tables of facts by subject -----------------------------------------------------------

struct Pair {
  const char* a;
  const char* b;
};

// A table of related pairs with four question templates. Each question drawn from it fills {a}
// from one item and {b} from the same item, or from another one for a false statement.
struct PairTable {
  std::vector<Pair> items;
  const char* tf;       // statement pairing {a} with {b}
  const char* mc;       // question about {a}; the answer is {b}
  const char* shortQ;   // short question about {a}
  const char* explain;  // explanation naming {a} and {b}
};

// A fixed statement for true/false questions, with its truth value and explanation.
struct Fact {
  const char* statement;
  bool truth;
  const char* explanation;
};

// A fill-in text whose numbered blanks are answered from its list of choices.
struct ClozeItem {
  const char* text;  // blanks shown as "........ (n)"
  std::vector<const char*> choices;
  std::vector<int> blanks;  // 1-based choices
  // Whether the blanks may be filled in any order.
  bool anyOrder;
};

// An open question with its model answer and its mark total.
struct LongItem {
  const char* stem;
  const char* model;
  int marks;
};

// One part of a multi-part question: its stem, answer and marks.
struct SubItem {
  const char* stem;
  const char* answer;
  int marks;
};

struct MultiItem {
  const char* intro;
  std::vector<SubItem> subs;
  int resource;  // index into the subject's resources, -1 for none
  // When true, the resource becomes the question's document (DocID); otherwise it becomes its
  // graphic (GraphicID).
  bool document;
  int graphic = -1;  // a picture beside a document, index into the subject's resources
};

// All content for one school subject. AddSubject turns it into categories, exercises and
// questions, and the pair, fact, cloze, long and multi lists are cycled through by question count.
struct Subject {
  const char* name;
  std::vector<const char*> topics;  // one per exercise; each gets two sub-topics
  // Holds two sub-topic names per topic, in the same order as topics. AddCategories and AddSubject
  // index it by topic, and AddSubject picks one of the two at random.
  std::vector<std::vector<const char*>> subtopics;
  const char* description;
  std::vector<PairTable> pairs;
  std::vector<Fact> facts;
  std::vector<ClozeItem> clozes;
  std::vector<LongItem> longs;
  std::vector<MultiItem> multis;
};

// The science content. Its multi items refer by index 0 to 2 to the resource list Make passes in:
// the circuit diagram, the cells photograph and the water-cycle notes.
Subject Science() {
  Subject s;
  s.name = "Natural Sciences";
  s.description = "Matter and materials, life and living, energy and change, planet Earth.";
  s.topics = {"Matter and Materials", "Life and Living", "Energy and Change"};
  s.subtopics = {{"Elements and compounds", "Acids and bases"},
                 {"Cells", "Ecosystems"},
                 {"Electric circuits", "Heat"}};
  s.pairs = {
      {{{"sodium", "Na"},  {"iron", "Fe"},      {"potassium", "K"}, {"gold", "Au"},
        {"silver", "Ag"},  {"copper", "Cu"},    {"lead", "Pb"},     {"oxygen", "O"},
        {"calcium", "Ca"}, {"magnesium", "Mg"}, {"chlorine", "Cl"}, {"helium", "He"},
        {"carbon", "C"},   {"nitrogen", "N"},   {"zinc", "Zn"},     {"mercury", "Hg"},
        {"sulfur", "S"},   {"aluminium", "Al"}, {"neon", "Ne"},     {"tin", "Sn"}},
       "The chemical symbol of **{a}** is **{b}**.",
       "What is the chemical symbol of **{a}**?",
       "Write down the chemical symbol of //{a}//.",
       "The symbol of {a} is {b}; symbols that do not match the English name come from the "
       "element's Latin name."},
      {{{"mass", "kilogram (kg)"},
        {"length", "metre (m)"},
        {"time", "second (s)"},
        {"electric current", "ampere (A)"},
        {"temperature", "kelvin (K)"},
        {"force", "newton (N)"},
        {"energy", "joule (J)"},
        {"power", "watt (W)"},
        {"potential difference", "volt (V)"},
        {"resistance", "ohm"},
        {"pressure", "pascal (Pa)"},
        {"frequency", "hertz (Hz)"}},
       "The SI unit of **{a}** is the {b}.",
       "Which SI unit is used to measure **{a}**?",
       "Name the SI unit of {a}.",
       "{a} is measured in the {b}."},
  };
  s.facts = {
      {"Water boils at 100 °C at sea level.", true,
       "At normal atmospheric pressure (101,3 kPa) pure water boils at 100 °C."},
      {"Sound travels faster in a vacuum than in air.", false,
       "Sound needs a medium; it cannot travel through a vacuum at all."},
      {"The mitochondrion is the site of cellular respiration.", true,
       "Mitochondria release energy from glucose during respiration."},
      {"Plant cells have a cell wall made of cellulose.", true,
       "The cellulose cell wall gives a plant cell its shape and support."},
      {"A series circuit gives each bulb its own path back to the cell.", false,
       "That describes a //parallel// circuit; a series circuit has only one path."},
      {"Metals are good conductors of heat.", true,
       "Free electrons in metals carry heat energy quickly."},
      {"An acid turns blue litmus paper red.", true,
       "Acids turn blue litmus red; bases turn red litmus blue."},
      {"Producers get their energy by eating other organisms.", false,
       "Producers (green plants) make their own food by photosynthesis."},
      {"Adding more cells in series makes the bulbs glow brighter.", true,
       "More cells in series give a larger potential difference and a larger current."},
      {"Ice melts at a higher temperature than water boils.", false,
       "Ice melts at 0 °C, far below the boiling point of 100 °C."},
      {"Photosynthesis takes place in the chloroplasts.", true,
       "Chloroplasts contain chlorophyll, which absorbs light energy."},
      {"Copper is an example of a compound.", false,
       "Copper is an element: it is made of one kind of atom only."},
  };
  s.clozes = {
      {"During ........ (1) green plants use ........ (2) energy to make glucose from carbon "
       "dioxide and ........ (3).",
       {"photosynthesis", "light", "water", "respiration", "sound", "oxygen"},
       {1, 2, 3},
       false},
      {"An atom consists of a nucleus holding ........ (1) and ........ (2), surrounded by "
       "........ (3).",
       {"protons", "neutrons", "electrons", "molecules", "ions"},
       {1, 2, 3},
       true},
      {"The three states of matter are ........ (1), ........ (2) and ........ (3).",
       {"solid", "liquid", "gas", "energy", "heat"},
       {1, 2, 3},
       true},
      {"A ........ (1) measures current and is connected in ........ (2).",
       {"ammeter", "series", "voltmeter", "parallel"},
       {1, 2},
       false},
  };
  s.longs = {
      {"Explain the difference between an **element** and a **compound**. Give one example of "
       "each.",
       "An element consists of one kind of atom only, e.g. oxygen (O). A compound consists of "
       "two or more elements chemically combined in a fixed ratio, e.g. water (H2O).",
       4},
      {"Describe how you would show that a leaf needs //light// to make starch.",
       "* Keep a potted plant in the dark for two days to remove its starch.\n"
       "* Cover part of one leaf with foil and place the plant in sunlight for a day.\n"
       "* Remove the leaf, boil it in water, then in alcohol, and rinse it.\n"
       "* Add iodine solution: the uncovered part turns blue-black (starch), the covered part "
       "stays brown.",
       6},
      {"Explain why the bulbs in a parallel circuit stay lit when one bulb blows.",
       "Each bulb has its own path to the cell. When one bulb blows only its branch is broken; "
       "current still flows through the other branches.",
       3},
      {"Describe **three** ways in which heat is transferred, with an example of each.",
       "# Conduction: through a solid, e.g. a metal spoon in hot tea.\n"
       "# Convection: by moving liquid or gas, e.g. warm air rising from a heater.\n"
       "# Radiation: by waves without a medium, e.g. heat from the sun.",
       6},
  };
  // Resource indices 0 and 1 are attached as graphics. Index 2 has document set, so it becomes the
  // question's DocID.
  s.multis = {
      {"Study the circuit diagram in the addendum. The cell provides 1,5 V and bulbs L1 and L2 "
       "are identical.",
       {{"Are the bulbs connected in series or in parallel?", "In series.", 1},
        {"What happens to L2 when the switch S is opened?", "It goes out: the circuit is broken.",
         2},
        {"What is the potential difference across L1 when the switch is closed?",
         "0,75 V (the 1,5 V is shared equally).", 2},
        {"Name the instrument used to measure the current in the circuit.", "An ammeter.", 1}},
       0,
       false},
      {"Look at the photograph of onion cells in the addendum.",
       {{"Name the structure that forms the dark outline of each cell.", "The cell wall.", 1},
        {"What is the dark, round structure inside each cell?", "The nucleus.", 1},
        {"Give **one** reason why these cells have no chloroplasts.",
         "Onion bulb cells grow underground and receive no light.", 2}},
       1,
       false},
      {"Read the notes on the water cycle in the addendum.",
       {{"Name the process in which plants release water vapour.", "Transpiration.", 1},
        {"What two things drive the water cycle?", "Energy from the sun and gravity.", 2},
        {"Explain how clouds form.", "Water vapour rises, cools and condenses into tiny droplets.",
         3}},
       2,
       true},
  };
  return s;
}

// Geography needs six resources, in the order Make passes them: rainfall chart, contour map,
// Europe, temperature graph, mountain photo and tour map.
Subject Geography() {
  Subject s;
  s.name = "Geography";
  s.description = "Maps and atlas skills, climate and weather, settlement and development.";
  s.topics = {"Map Skills", "Climate and Weather", "Countries of the World"};
  s.subtopics = {{"Contour lines", "Scale and distance"},
                 {"Rainfall", "Temperature"},
                 {"Capital cities", "Tourism"}};
  s.pairs = {
      {{{"Brazil", "Brasília"},
        {"Colombia", "Bogotá"},
        {"Iceland", "Reykjavík"},
        {"Cameroon", "Yaoundé"},
        {"Paraguay", "Asunción"},
        {"Togo", "Lomé"},
        {"Maldives", "Malé"},
        {"Kenya", "Nairobi"},
        {"Egypt", "Cairo"},
        {"Australia", "Canberra"},
        {"Canada", "Ottawa"},
        {"Namibia", "Windhoek"},
        {"Botswana", "Gaborone"},
        {"Japan", "Tokyo"},
        {"Portugal", "Lisbon"},
        {"Mozambique", "Maputo"},
        {"Zambia", "Lusaka"},
        {"Peru", "Lima"},
        {"Türkiye", "Ankara"},
        {"Switzerland", "Bern"},
        {"Ghana", "Accra"},
        {"Norway", "Oslo"},
        {"Argentina", "Buenos Aires"},
        {"Chile", "Santiago"}},
       "The capital city of **{a}** is {b}.",
       "What is the capital city of **{a}**?",
       "Name the capital city of {a}.",
       "{b} is the capital city of {a}."},
      {{{"the Nile", "Africa"},
        {"the Amazon", "South America"},
        {"the Danube", "Europe"},
        {"the Mississippi", "North America"},
        {"the Yangtze", "Asia"},
        {"the Murray", "Australia"},
        {"the Orange", "Africa"},
        {"the Rhône", "Europe"},
        {"the Ganges", "Asia"},
        {"the Zambezi", "Africa"}},
       "The river {a} flows through {b}.",
       "On which continent is the river **{a}**?",
       "Name the continent through which {a} flows.",
       "The river {a} lies in {b}."},
  };
  s.facts = {
      {"Contour lines that lie close together show a steep slope.", true,
       "Close contours mean the height changes quickly over a short distance."},
      {"The Western Cape receives most of its rain in summer.", false,
       "The Western Cape has a //winter// rainfall (Mediterranean) climate."},
      {"The equator is the line of latitude 0°.", true,
       "Latitudes are measured north and south of the equator, which is 0°."},
      {"A scale of 1:50 000 means 1 cm on the map is 50 km on the ground.", false,
       "1 cm represents 50 000 cm, which is 500 m."},
      {"Cold fronts bring rain to Cape Town in winter.", true,
       "Mid-latitude cyclones with cold fronts cross the south-western Cape in winter."},
      {"The Tropic of Capricorn passes through Limpopo.", true,
       "It crosses the north of South Africa at about 23,5° S."},
      {"Durban is colder than Cape Town in winter.", false,
       "Durban is warmed by the Agulhas current and is milder in winter."},
      {"The euro (€) is used in France, Italy and Portugal.", true,
       "All three are members of the euro area."},
      {"Relief rain forms when moist air is forced up a mountain.", true,
       "The rising air cools, its vapour condenses and rain falls on the windward side."},
      {"The Musée du Louvre is in Paris, the capital of France.", true,
       "The Louvre is in the centre of Paris, on the right bank of the Seine."},
      {"A delta forms where a river flows out of a lake.", false,
       "A delta forms at a river's mouth, where it deposits sediment into the sea."},
  };
  s.clozes = {
      {"Moist air rises over a mountain, ........ (1) and its water vapour ........ (2); rain "
       "falls on the ........ (3) side.",
       {"cools", "condenses", "windward", "leeward", "evaporates"},
       {1, 2, 3},
       false},
      {"The four cardinal points are north, ........ (1), south and ........ (2).",
       {"east", "west", "up", "centre"},
       {1, 2},
       true},
      {"A map with a scale of 1:50 000 is a ........ (1)-scale map; an atlas map of the world is "
       "a ........ (2)-scale map.",
       {"large", "small", "medium"},
       {1, 2},
       false},
  };
  s.longs = {
      {"Explain why Cape Town has wet winters and dry summers.",
       "In winter the pressure belts move north and cold fronts of mid-latitude cyclones reach "
       "the south-western Cape, bringing rain. In summer the South Atlantic high-pressure cell "
       "dominates and the weather is dry.",
       6},
      {"Give **three** reasons why tourists visit Cape Town.",
       "* Natural attractions such as Table Mountain and the beaches.\n"
       "* History and culture, e.g. Robben Island and the Bo-Kaap.\n"
       "* Good infrastructure: an international airport, hotels and restaurants.",
       3},
      {"Describe **two** problems caused by rapid urbanisation.",
       "Informal settlements with poor services; traffic congestion; pollution; pressure on "
       "schools and hospitals.",
       4},
  };
  // The tour item uses index 2 as its document and index 5 as a graphic beside it, so that
  // question carries both a DocID and a GraphicID.
  s.multis = {
      {"Study the rainfall graph in the addendum.",
       {{"Which month has the highest rainfall?", "June (93 mm).", 1},
        {"What is the rainfall in January?", "15 mm.", 1},
        {"Is this a summer or a winter rainfall area? Give a reason.",
         "Winter rainfall: most rain falls from May to August.", 2},
        {"Calculate the difference between the wettest and the driest month.",
         "93 mm - 14 mm = 79 mm.", 2}},
       0,
       false},
      {"Look at the contour map of two hills in the addendum.",
       {{"Which hill, X or Y, is the higher one?", "Hill X.", 1},
        {"What is the contour interval?", "50 m.", 1},
        {"On which side of hill X is the slope steepest? Explain.",
         "Where the contour lines lie closest together.", 2}},
       1,
       false},
      {"Read the passage about the school tour of Europe.",
       {{"How many countries did the class visit?", "Three.", 1},
        {"Calculate the total cost per learner in euro.", "€640 + €385 + €210 + €95 = €1 330.", 2},
        {"Convert the total cost to rand at R20,15 per euro.", "1 330 × 20,15 = R26 799,50.", 2},
        {"Which currency is used in Switzerland?", "The Swiss franc.", 1},
        {"Use the map: in which city did the tour end?", "Rome.", 1}},
       2,
       true,
       5},
      {"Study the temperature graph for Durban in the addendum.",
       {{"What is the highest maximum temperature in Durban?", "28 °C.", 1},
        {"In which months is the minimum temperature lowest?", "June and July (11 °C).", 1},
        {"Calculate the range between the highest maximum and the lowest minimum.",
         "28 °C - 11 °C = 17 °C.", 2}},
       3,
       false},
      {"Look at the photograph of Table Mountain in the addendum.",
       {{"Name the type of mountain shown in the photograph.", "A table (flat-topped) mountain.",
         1},
        {"Which ocean lies in the foreground?", "The Atlantic Ocean (Table Bay).", 1},
        {"Give **one** reason why few houses are built on the mountain's slopes.",
         "The slopes are steep, and the mountain is a protected national park.", 2}},
       4,
       false},
  };
  return s;
}

// English and Afrikaans each use one resource, a passage attached as a document, and only the full
// bank includes them.
Subject English() {
  Subject s;
  s.name = "English";
  s.description = "English Home Language: language structures, comprehension and writing.";
  s.topics = {"Language Structures", "Comprehension", "Writing"};
  s.subtopics = {{"Nouns and plurals", "Verbs and tenses"},
                 {"Literal questions", "Inference"},
                 {"Letters", "Essays"}};
  s.pairs = {
      {{{"child", "children"},
        {"mouse", "mice"},
        {"knife", "knives"},
        {"tooth", "teeth"},
        {"crisis", "crises"},
        {"cactus", "cacti"},
        {"sheep", "sheep"},
        {"potato", "potatoes"},
        {"half", "halves"},
        {"woman", "women"},
        {"goose", "geese"},
        {"thief", "thieves"},
        {"city", "cities"},
        {"hero", "heroes"},
        {"ox", "oxen"},
        {"phenomenon", "phenomena"}},
       "The plural of //{a}// is //{b}//.",
       "What is the plural of //{a}//?",
       "Write down the plural form of \"{a}\".",
       "\"{a}\" forms its plural as \"{b}\"."},
      {{{"swim", "swam"},
        {"bring", "brought"},
        {"teach", "taught"},
        {"choose", "chose"},
        {"freeze", "froze"},
        {"catch", "caught"},
        {"write", "wrote"},
        {"think", "thought"},
        {"begin", "began"},
        {"fly", "flew"},
        {"lead", "led"},
        {"seek", "sought"}},
       "The simple past tense of //{a}// is //{b}//.",
       "Which word is the simple past tense of **{a}**?",
       "Give the simple past tense of \"{a}\".",
       "\"{a}\" is an irregular verb: its past tense is \"{b}\"."},
  };
  s.facts = {
      {"In the sentence \"The old man walked slowly\", //slowly// is an adverb.", true,
       "//Slowly// tells us how he walked; it describes the verb."},
      {"\"Their\", \"there\" and \"they're\" mean the same thing.", false,
       "They are homophones: they sound alike but differ in meaning and spelling."},
      {"A simile compares two things using \"like\" or \"as\".", true,
       "E.g. \"as brave as a lion\"."},
      {"\"The dog's bones\" shows the plural of dog.", false,
       "The apostrophe shows possession: the bones belong to the dog."},
      {"A formal letter ends with \"Yours faithfully\" when it begins \"Dear Sir\".", true,
       "\"Yours faithfully\" is used when the recipient's name is not given."},
      {"Elias kept the light at Cape Agulhas for thirty-one years.", true,
       "The first sentence of the passage says so."},
      {"The cottage is now a hotel.", false, "The passage says it is a small museum."},
      {"In \"She has eaten\", the verb is in the present perfect tense.", true,
       "\"has\" + past participle forms the present perfect."},
  };
  s.clozes = {
      {"Yesterday we ........ (1) to the museum, where we ........ (2) many old photographs.",
       {"went", "saw", "go", "see", "gone"},
       {1, 2},
       false},
      {"A noun names a ........ (1), place or thing; an ........ (2) describes a noun.",
       {"person", "adjective", "adverb", "verb"},
       {1, 2},
       false},
      {"The three degrees of comparison of //good// are good, ........ (1) and ........ (2).",
       {"better", "best", "gooder", "goodest"},
       {1, 2},
       false},
  };
  s.longs = {
      {"Write a formal letter (120-150 words) to your principal asking for a school trip to "
       "the Cape Agulhas lighthouse. Give **two** reasons for the trip.",
       "The letter should have the sender's address and the date, the recipient's address, a "
       "formal salutation, a clear subject line, an introduction stating the purpose, two well "
       "developed reasons (e.g. history of shipping, geography of the southernmost point), a "
       "polite conclusion and \"Yours faithfully\" with a name.",
       10},
      {"Write a paragraph of about 100 words describing a place that is special to you. Use at "
       "least **two** similes.",
       "A focused paragraph with a topic sentence, vivid descriptive language, two correct "
       "similes (\"like\" or \"as\"), and correct spelling and punctuation.",
       8},
      {"Rewrite the sentence in the //passive voice//: \"The learners planted twenty trees.\"",
       "Twenty trees were planted by the learners.", 2},
  };
  s.multis = {
      {"Read the passage //The Lighthouse Keeper// and answer the questions.",
       {{"Where is Cape Agulhas?", "At the southernmost point of Africa.", 1},
        {"How far out to sea could the beam be seen?", "Thirty kilometres.", 1},
        {"Why did Elias choose to stay in the cottage? Quote from the passage.",
         "\"The sea talks to me.\" He loved the sea and disliked the town's traffic.", 2},
        {"Name **two** things visitors can see in the museum.",
         "Any two: his logbooks, a brass telescope, photographs of shipwrecks.", 2},
        {"How much would two adults and three learners pay for entry?", "2 × R40 + 3 × R20 = R140.",
         2}},
       0,
       true},
  };
  return s;
}

// The Afrikaans content. Its pair tables translate English words or form plurals, and its only
// multi item attaches resource 0 as a document.
Subject Afrikaans() {
  Subject s;
  s.name = "Afrikaans First Additional Language";
  s.description = "Afrikaans Eerste Addisionele Taal: woordeskat, taalstrukture en begrip.";
  s.topics = {"Woordeskat", "Taalstrukture", "Leesbegrip"};
  s.subtopics = {{"Alledaagse woorde", "Die natuur"},
                 {"Meervoude", "Verkleinwoorde"},
                 {"Feitevrae", "Opinievrae"}};
  s.pairs = {
      {{{"tomorrow", "môre"},      {"world", "wêreld"},
        {"to say", "sê"},          {"bridges", "brûe"},
        {"blessing", "seën"},      {"dry", "droë"},
        {"teacher", "onderwyser"}, {"school", "skool"},
        {"star", "ster"},          {"sheep", "skaap"},
        {"mountain", "berg"},      {"river", "rivier"},
        {"friend", "vriend"},      {"house", "huis"},
        {"bread", "brood"},        {"church", "kerk"},
        {"cold", "koud"},          {"desert", "woestyn"},
        {"idea", "idee"},          {"cooperation", "samewerking"}},
       "Die Afrikaanse woord vir //{a}// is **{b}**.",
       "Wat is die Afrikaanse woord vir //{a}//?",
       "Skryf die Afrikaanse woord vir \"{a}\" neer.",
       "\"{a}\" is \"{b}\" in Afrikaans."},
      {{{"boek", "boeke"},
        {"stad", "stede"},
        {"kind", "kinders"},
        {"skip", "skepe"},
        {"dag", "dae"},
        {"oog", "oë"},
        {"brug", "brûe"},
        {"vrou", "vroue"},
        {"lid", "lede"},
        {"koei", "koeie"}},
       "Die meervoud van //{a}// is //{b}//.",
       "Wat is die meervoud van **{a}**?",
       "Gee die meervoud van \"{a}\".",
       "Die meervoud van \"{a}\" is \"{b}\"."},
  };
  s.facts = {
      {"Die Karoo is 'n halfwoestyn.", true, "Die leesstuk noem dit 'n droë halfwoestyn."},
      {"Die naam //Karoo// beteken \"nat\".", false, "Die Khoi-woord beteken //dors//."},
      {"Sutherland is bekend vir sy sterrewag.", true,
       "Die leesstuk sê so in die laaste paragraaf."},
      {"Die verkleinwoord van //boom// is //boompie//.", true, "Boom + -pie gee boompie."},
      {"\"Ek het gister geëet\" is in die toekomende tyd.", false,
       "Dit is in die verlede tyd: \"het ... geëet\"."},
      {"Die meervoud van //oog// is //oë//.", true,
       "Die deelteken wys dat die e apart uitgespreek word."},
  };
  s.clozes = {
      {"In die winter ........ (1) die boere dat die ryp soos ........ (2) op die veld lê.",
       {"sê", "sneeu", "reën", "dink"},
       {1, 2},
       false},
      {"Die Karoo is 'n groot, ........ (1) halfwoestyn in die ........ (2) van Suid-Afrika.",
       {"droë", "binneland", "nat", "kus"},
       {1, 2},
       false},
  };
  s.longs = {
      {"Skryf 'n kort paragraaf (80-100 woorde) oor jou gunsteling plek in Suid-Afrika.",
       "'n Paragraaf met 'n duidelike onderwerpsin, beskrywende woorde en korrekte spelling, "
       "byvoorbeeld met woorde soos //môre//, //wêreld// en //sê//.",
       6},
      {"Verduidelik in jou eie woorde waarom besoekers na die Karoo gaan.",
       "Vir die helder sterrehemel, die stil oop vlaktes en die fossiele van ou reptiele.", 3},
  };
  s.multis = {
      {"Lees die leesstuk //Die Karoo// en beantwoord die vrae.",
       {{"Wat beteken die naam //Karoo//?", "Dors.", 1},
        {"Watter diere wei op die veld?", "Skape en bokke.", 1},
        {"Noem **twee** redes waarom besoekers na die Karoo kom.",
         "Enige twee: die sterrehemel, die stil vlaktes, die fossiele.", 2},
        {"Waarvoor is Sutherland bekend?", "Vir sy sterrewag.", 1}},
       0,
       true},
  };
  return s;
}

// ---- The builder --------------------------------------------------------------------------

class TDemoBankMaker {
 public:
  // small_ selects the reduced bank: two grades, two exercises per subject, and no English,
  // Afrikaans or online quiz exercises. The seed is fixed, so every build of the same size gives
  // the same bank.
  explicit TDemoBankMaker(bool small) : small_(small), rng_(20261212) {}

  // Fills bank_ in a fixed order: languages, staff, printout strings and resources first, then per
  // grade the maths and subject categories, exercises and questions.
  DemoBank Make() {
    // The language list's first entry is no printout language: the print options drop it, so
    // the bank opens it with a row of its own and both real languages stay offered.
    bank_.Languages = {{0, "All languages"}, {1, "English"}, {2, "Afrikaans"}};
    // Each staff row holds ID, logon, password, admin level and full name, as BankWriter writes
    // them to AdminUsers.
    bank_.Staff = {{1, "ADMIN", "Admin2026", 9, "Bank Administrator"},
                   {2, "DEMO", "demo", 1, "Demo Teacher"},
                   {3, "TMOKOENA", "Lighthouse31", 1, "Thandi Mokoena"},
                   {4, "JVDMERWE", "Karoo&Sterre", 2, "Johan van der Merwe"},
                   {5, "SNAIDOO", "Euro-Tour10", 1, "Sunita Naidoo"}};
    // Printout strings and resources come before any question, because the resource IDs kept in
    // res_ are attached to questions below.
    AddPrintoutStrings(bank_);
    res_ = AddDemoResources(bank_);

    // Grades as the bank grew: the newest first, so readers must order them themselves.
    const std::vector<int> grades = small_ ? std::vector<int>{10, 9} : std::vector<int>{10, 8, 9};
    // Each grade's name is a string with ID 1000 + grade in both languages. Grade 9, for example,
    // gets string 1009 as Grade 9 in language 1 and Graad 9 in language 2.
    for (int g : grades) {
      bank_.Grades.push_back({g, 1000 + g});
      bank_.Strings.push_back({1000 + g, 1, "Grade " + std::to_string(g)});
      bank_.Strings.push_back({1000 + g, 2, "Graad " + std::to_string(g)});
    }
    // Subjects are added grade by grade, so the category, exercise and question IDs of one grade
    // follow each other. Each resource list sets the index order that the subject's multi items
    // use.
    for (int g : grades) {
      AddMaths(g);
      AddSubject(g, Science(), {res_.Circuit, res_.CellsPhoto, res_.WaterCycle});
      AddSubject(g, Geography(),
                 {res_.RainfallChart, res_.ContourMap, res_.Europe, res_.TemperatureGraph,
                  res_.MountainPhoto, res_.TourMap});
      if (!small_) {
        AddSubject(g, English(), {res_.Lighthouse});
        AddSubject(g, Afrikaans(), {res_.Karoo});
      }
    }
    // bank_ is moved out of the maker; MakeDemoBank calls Make once on a temporary maker.
    return std::move(bank_);
  }

 private:
  // A category's ID is its position in bank_.Categories plus one; BankWriter inserts it as
  // CategoryID and other rows name it as ParentID.
  int AddCategory(int grade, int parent, const std::string& name, int type,
                  const std::string& description = {}) {
    DemoCategory c;
    c.CategoryID = int(bank_.Categories.size()) + 1;
    c.GradeNumber = grade;
    c.ParentID = parent;
    c.Name = name;
    c.CategoryType = type;
    c.Description = description;
    bank_.Categories.push_back(c);
    return c.CategoryID;
  }

  // The subject with its topics (type 11) and sub-topics (type 12); returns the topic and
  // sub-topic IDs per exercise.
  struct Filing {
    // The subject's category ID, a type 1 category whose parent is 0.
    int subject = 0;
    // One topic category ID per topic, in topic order.
    std::vector<int> topics;
    // The two sub-topic category IDs of each topic, indexed like topics.
    std::vector<std::vector<int>> subtopics;
  };
  // The subject is a top-level category; each topic becomes its child and each sub-topic the
  // topic's child.
  Filing AddCategories(int grade, const Subject& s) {
    Filing f;
    f.subject = AddCategory(grade, 0, s.name, 1, s.description);
    for (size_t t = 0; t < s.topics.size(); ++t) {
      // Topic names carry the subject as a path prefix, as the bank's editor files them.
      f.topics.push_back(
          AddCategory(grade, f.subject, std::string(s.name) + "\\\\" + s.topics[t], 11));
      // The topic's sub-topic list starts empty and fills from s.subtopics[t], so s.subtopics
      // needs an entry for every topic.
      f.subtopics.emplace_back();
      for (const char* sub : s.subtopics[t])
        f.subtopics.back().push_back(AddCategory(grade, f.topics.back(), sub, 12));
    }
    return f;
  }

  DemoExercise& AddExercise(int subjectID, const std::string& name, int mode,
                            const std::string& markAlloc) {
    return AddDemoExercise(bank_, subjectID, name, mode, markAlloc);
  }

  // QuestionID is the question's position plus one, matching the IDs exercises list. For types 1
  // to 4, the second draw happens only when the first is 1, so the number of draws varies with the
  // result. The returned reference stays valid only until the next question is pushed.
  DemoQuestion& NewQuestion(int type, std::vector<int> categories) {
    DemoQuestion q;
    q.QuestionID = int(bank_.Questions.size()) + 1;
    q.Type = type;
    q.CategoryIDs = std::move(categories);
    // About one question in eight carries marks of its own instead of the exercise default.
    if (type <= 4 && rng_.Between(1, 8) == 1) q.MarkAllocation = rng_.Between(2, 5);
    bank_.Questions.push_back(q);
    return bank_.Questions.back();
  }

  // Types of the questions of one exercise, in order: every type at least once.
  static constexpr int kPattern[] = {1, 2, 3, 2, 1, 4, 2, 3, 5, 1, 2, 3, 4, 6};

  // The topics that get an exercise; the third one's exercise is a test (mode 5).
  std::vector<int> Topics() const {
    // The small bank skips topic 1, keeping the worksheet (topic 0) and the class test (topic 2).
    return small_ ? std::vector<int>{0, 2} : std::vector<int>{0, 1, 2};
  }

  // index % 3 picks the suffix: topic 0 becomes a Worksheet, topic 1 a Revision Exercise and topic
  // 2 a Class Test.
  static std::string ExerciseName(const char* topic, int index) {
    static const char* kKinds[] = {": Worksheet", ": Revision Exercise", ": Class Test"};
    return std::string(topic) + kKinds[index % 3];
  }

  // Called with topic index plus grade, so the allocation shifts from grade to grade: grade 10,
  // topic 2 gives 12 % 5 = 2, the string 2,3,3,2.
  std::string MarkAllocFor(int index) {
    static const char* kAllocs[] = {"2,4,3,2,P", "1,2,2,1,P", "2,3,3,2", "1,2,2,2,O", "2,4,3,2,P"};
    return kAllocs[index % 5];
  }

  // Options of a multiple-choice question: the answer and three others from the table,
  // in a shuffled order; returns the 1-based correct option.
  int FillOptions(DemoQuestion& q, const PairTable& table, size_t answer) {
    // Draws until four options are chosen or the table runs out. A draw that was already picked is
    // dropped, and so is one whose answer text equals the correct one. No wrong option then shows
    // the right answer, even though several rivers share Africa.
    std::vector<size_t> picks = {answer};
    while (picks.size() < 4 && picks.size() < table.items.size()) {
      const size_t other = size_t(rng_.Between(0, int(table.items.size()) - 1));
      if (std::find(picks.begin(), picks.end(), other) == picks.end() &&
          std::string(table.items[other].b) != table.items[answer].b)
        picks.push_back(other);
    }
    // The correct item starts at picks[0] and is swapped to a random place. With place 2 it
    // becomes the third option and 3 is returned.
    const size_t place = size_t(rng_.Between(0, int(picks.size()) - 1));
    std::swap(picks[0], picks[place]);
    for (size_t p : picks) q.Options.push_back(table.items[p].b);
    return int(place) + 1;
  }

  // Files the subject under the grade and makes one exercise of 14 questions per chosen topic. In
  // the full bank it also adds a hidden quiz built from the first exercise's questions.
  void AddSubject(int grade, const Subject& s, const std::vector<int>& resources) {
    const Filing f = AddCategories(grade, s);
    for (int e : Topics()) {
      // The third topic's exercise is a test (mode 5); the others use mode 1.
      const int mode = e == 2 ? 5 : 1;
      DemoExercise& ex =
          AddExercise(f.subject, ExerciseName(s.topics[e], e), mode, MarkAllocFor(e + grade));
      // Questions are added through index exID - 1, which holds because exercise IDs follow vector
      // positions.
      const int exID = ex.ExerciseID;
      // Each exercise gets the types of kPattern in order. Each question is filed under the
      // exercise's topic and one of its two sub-topics, chosen at random.
      for (int type : kPattern) {
        const int sub = f.subtopics[e][size_t(rng_.Between(0, 1))];
        const int id = MakeQuestion(s, type, {f.topics[e], sub}, resources);
        bank_.Exercises[size_t(exID - 1)].QuestionIDs.push_back(id);
      }
    }
    // An exercise for on-screen tests only: its test mode keeps it out of the print client.
    if (!small_) {
      // The quiz uses mode 3, is not available and has five questions. It is made only in the full
      // bank, where this subject has just added exactly three topic exercises.
      DemoExercise& hidden =
          AddExercise(f.subject, std::string(s.topics[0]) + ": Online Quiz", 3, "1,1,1,1");
      hidden.Available = false;
      hidden.NumQuestions = 5;
      // Counting four back from the end passes the quiz and the three topic exercises, landing on
      // this subject's worksheet. Its first six questions are copied into the quiz; first is a
      // copy taken before the assignment writes into the same vector.
      const std::vector<int> first = bank_.Exercises[bank_.Exercises.size() - 4].QuestionIDs;
      bank_.Exercises.back().QuestionIDs.assign(first.begin(), first.begin() + 6);
    }
  }

  int MakeQuestion(const Subject& s, int type, std::vector<int> cats,
                   const std::vector<int>& resources) {
    DemoQuestion& q = NewQuestion(type, std::move(cats));
    // counter_ numbers the questions of each type across every subject built through MakeQuestion.
    // Consecutive questions of one type therefore step through the facts, tables and items in
    // turn.
    const int n = counter_[type]++;
    switch (type) {
      case 1: {
        // Even-numbered true/false questions take the next fact; odd ones, or all of them when a
        // subject has no facts, pair items from a table. For example, n = 4 takes facts[2] and n =
        // 5 takes pairs[1] of two tables.
        if (n % 2 == 0 && !s.facts.empty()) {
          const Fact& f = s.facts[size_t(n / 2) % s.facts.size()];
          q.Stem = f.statement;
          q.CorrectAnswer = f.truth;
          q.Explanation = f.explanation;
        } else {
          const PairTable& t = s.pairs[size_t(n) % s.pairs.size()];
          const size_t i = size_t(rng_.Between(0, int(t.items.size()) - 1));
          // A false statement needs a b that differs from the item's own. The loop redraws j until
          // the texts differ, so sodium might be paired with Fe.
          const bool truth = rng_.Between(0, 1) == 1;
          size_t j = i;
          while (!truth && std::string(t.items[j].b) == t.items[i].b)
            j = size_t(rng_.Between(0, int(t.items.size()) - 1));
          q.Stem = Fill(t.tf, t.items[i].a, t.items[j].b);
          q.CorrectAnswer = truth;
          q.Explanation = Fill(t.explain, t.items[i].a, t.items[i].b);
        }
        q.Hint = "Read the statement carefully: every part of it must be correct.";
        break;
      }
      case 2: {
        // Multiple-choice questions at count n use table n % 2 for a two-table subject.
        const PairTable& t = s.pairs[size_t(n) % s.pairs.size()];
        const size_t i = size_t(rng_.Between(0, int(t.items.size()) - 1));
        q.Stem = Fill(t.mc, t.items[i].a);
        q.CorrectOption = FillOptions(q, t, i);
        q.Explanation = Fill(t.explain, t.items[i].a, t.items[i].b);
        break;
      }
      case 3: {
        // Adding 1 to n puts short questions on the other table from multiple-choice questions of
        // the same count, so the short question at n = 0 uses the second table.
        const PairTable& t = s.pairs[size_t(n + 1) % s.pairs.size()];
        const size_t i = size_t(rng_.Between(0, int(t.items.size()) - 1));
        q.Stem = Fill(t.shortQ, t.items[i].a);
        q.Answers = {t.items[i].b};
        // Answers given with a unit in brackets also accept the bare word.
        const std::string b = t.items[i].b;
        // kilogram (kg) is cut at the space before the bracket to add kilogram; ohm has no bracket
        // and stays the only answer.
        if (const size_t cut = b.find(" ("); cut != std::string::npos)
          q.Answers.push_back(b.substr(0, cut));
        q.Explanation = Fill(t.explain, t.items[i].a, b);
        // Every fifth short question is stored as plain text, as older questions are.
        if (n % 5 == 4) q.TextFormat = 0;
        break;
      }
      case 4: {
        // All choices of the item are listed in its order, right and wrong alike; BlankAnswers
        // holds the 1-based choice for each blank.
        const ClozeItem& c = s.clozes[size_t(n) % s.clozes.size()];
        q.Stem = std::string("Complete the text with the words given:\n") + c.text;
        for (const char* choice : c.choices) q.Options.push_back(choice);
        q.BlankAnswers = c.blanks;
        q.AnyOrder = c.anyOrder;
        // Two in three cloze questions split their marks; the ones with n % 3 == 2 (n = 2, 5, 8
        // and so on) do not.
        q.SplitMarks = n % 3 != 2;
        q.Explanation = "Read the completed text again to check that it makes sense.";
        break;
      }
      case 5: {
        // A long question carries the item's mark total and model answer, with a fixed explanation
        // and remark.
        const LongItem& l = s.longs[size_t(n) % s.longs.size()];
        q.Stem = l.stem;
        q.ModelAnswer = l.model;
        q.Marks = uint8_t(l.marks);
        q.Explanation = "Marks are given for each correct point made.";
        q.Remark = "Accept any other well-reasoned answer.";
        break;
      }
      case 6: {
        // Multi items cycle by count n; each sub-item becomes one sub-question with its own marks.
        const MultiItem& m = s.multis[size_t(n) % s.multis.size()];
        q.Stem = m.intro;
        for (const SubItem& sub : m.subs) q.Subs.push_back({sub.stem, sub.answer, sub.marks});
        // The resource index is checked against the list the subject got from Make; an index past
        // its end leaves the question without an attachment.
        if (m.resource >= 0 && size_t(m.resource) < resources.size()) {
          (m.document ? q.DocID : q.GraphicID) = resources[size_t(m.resource)];
        }
        // A separate picture index sets GraphicID after the document, so an item with both carries
        // a DocID and a GraphicID.
        if (m.graphic >= 0 && size_t(m.graphic) < resources.size())
          q.GraphicID = resources[size_t(m.graphic)];
        q.Explanation = "Each sub-question is marked separately.";
        break;
      }
    }
    return q.QuestionID;
  }

  // Mathematics: numbers are generated, so every question differs.
  void AddMaths(int grade) {
    // Mathematics has no fact or pair tables. Its subject holds only names and topics for the
    // categories, and MakeMathsQuestion writes every question from random numbers.
    Subject s;
    s.name = "Mathematics";
    s.description =
        "Numbers, operations and relationships; patterns and algebra; space, shape "
        "and measurement; data handling.";
    s.topics = {"Algebra", "Geometry and Measurement", "Financial Mathematics"};
    s.subtopics = {{"Linear equations", "Exponents"},
                   {"Theorem of Pythagoras", "Area and perimeter"},
                   {"Percentages", "Exchange rates"}};
    const Filing f = AddCategories(grade, s);
    for (int e : Topics()) {
      const int mode = e == 2 ? 5 : 1;
      const int exID =
          AddExercise(f.subject, ExerciseName(s.topics[e], e), mode, MarkAllocFor(e + grade))
              .ExerciseID;
      for (int type : kPattern) {
        const int sub = f.subtopics[e][size_t(rng_.Between(0, 1))];
        // Maths questions bypass MakeQuestion and counter_; their text comes from fresh draws.
        DemoQuestion& q = NewQuestion(type, {f.topics[e], sub});
        MakeMathsQuestion(q, e, grade);
        bank_.Exercises[size_t(exID - 1)].QuestionIDs.push_back(q.QuestionID);
      }
    }
  }

  void MakeMathsQuestion(DemoQuestion& q, int topic, int grade) {
    // These three draws happen for every maths question, whatever its type or topic. c makes x the
    // solution of ax + b = c: a = 3, b = 7, x = 4 gives 3x + 7 = 19.
    const int a = rng_.Between(2, 9), b = rng_.Between(1, 20), x = rng_.Between(-5, 12);
    const int c = a * x + b;
    switch (q.Type) {
      case 1:
        if (topic == 0) {
          // Half the time the claimed solution is off by 1 to 3, which makes the statement false.
          const int claimed = rng_.Between(0, 1) ? x : x + rng_.Between(1, 3);
          q.Stem = "The solution of **" + std::to_string(a) + "x + " + std::to_string(b) + " = " +
                   std::to_string(c) + "** is //x// = " + std::to_string(claimed) + ".";
          q.CorrectAnswer = claimed == x;
          q.Explanation = "Subtract " + std::to_string(b) + " from both sides and divide by " +
                          std::to_string(a) + ": x = " + std::to_string(x) + ".";
        } else if (topic == 1) {
          const int k = rng_.Between(1, 6);
          const bool right = rng_.Between(0, 1) == 1;
          // Sides 3k, 4k and 5k form a right-angled triangle; with 5k + 1 as the longest side they
          // do not.
          const int hyp = right ? 5 * k : 5 * k + 1;
          q.Stem = "A triangle with sides " + std::to_string(3 * k) + " cm, " +
                   std::to_string(4 * k) + " cm and " + std::to_string(hyp) +
                   " cm is right-angled.";
          q.CorrectAnswer = right;
          q.Explanation =
              "Check whether the square of the longest side equals the sum of the "
              "squares of the other two sides.";
        } else {
          const int price = rng_.Between(4, 40) * 5;
          const int pct = 5 * rng_.Between(1, 6);
          const bool right = rng_.Between(0, 1) == 1;
          // price × pct is the saving in cents: 15% off €40 gives 600, written €6,00. A false
          // statement adds 200 cents, claiming €8,00.
          q.Stem = "A discount of " + std::to_string(pct) + "% on an item costing €" +
                   std::to_string(price) + " saves " + Money(price * pct + (right ? 0 : 200)) + ".";
          q.CorrectAnswer = right;
          q.Explanation = std::to_string(pct) + "% of €" + std::to_string(price) + " is " +
                          Money(price * pct) + ".";
        }
        break;
      case 2: {
        int answer = 0;
        if (topic == 0) {
          q.Stem = "Solve for //x//: **" + std::to_string(a) + "x + " + std::to_string(b) + " = " +
                   std::to_string(c) + "**";
          answer = x;
        } else if (topic == 1) {
          const int w = rng_.Between(3, 15), h = rng_.Between(3, 15);
          q.Stem = "A rectangular classroom floor is " + std::to_string(w) + " m long and " +
                   std::to_string(h) + " m wide. What is its **area**?";
          answer = w * h;
        } else {
          const int rate = rng_.Between(18, 22);
          const int euros = 10 * rng_.Between(2, 30);
          q.Stem = "One euro (€1) costs R" + std::to_string(rate) +
                   ". How many rand do you "
                   "need to buy €" +
                   std::to_string(euros) + "?";
          // For example, rate 20 and €50 give 1000, shown as R1000.
          answer = rate * euros;
        }
        // Only area answers carry a unit; exchange answers get the prefix R and equation answers
        // the prefix x = .
        const std::string unit = topic == 1 ? " m²" : topic == 2 ? "" : "";
        const std::string pre = topic == 2 ? "R" : topic == 0 ? "x = " : "";
        // The other options are the answer plus 1 to 4, the answer minus 1 to 4, and the answer
        // doubled. For an answer of 0, doubling would repeat it, so 7 is used instead.
        std::vector<int> opts = {answer, answer + rng_.Between(1, 4), answer - rng_.Between(1, 4),
                                 answer * 2 == answer ? answer + 7 : answer * 2};
        // If the fourth option still repeats another, it becomes answer + 10, which neither
        // shifted option can reach.
        if (opts[3] == opts[1] || opts[3] == opts[2] || opts[3] == opts[0]) opts[3] = answer + 10;
        const int place = rng_.Between(0, 3);
        // Swapping puts the correct value at a random place 0 to 3, reported 1-based as
        // CorrectOption.
        std::swap(opts[0], opts[size_t(place)]);
        for (int o : opts) q.Options.push_back(pre + std::to_string(o) + unit);
        q.CorrectOption = place + 1;
        q.Explanation = "The correct answer is " + pre + std::to_string(answer) + unit + ".";
        break;
      }
      case 3:
        if (topic == 0) {
          const int p = rng_.Between(2, 6), r = rng_.Between(2, 5);
          q.Stem = "Simplify: //x//^" + std::to_string(p) + " × //x//^" + std::to_string(r);
          // Both forms are accepted: p = 3 and r = 4 take x^7 or x7.
          q.Answers = {"x^" + std::to_string(p + r), "x" + std::to_string(p + r)};
          q.Explanation = "Multiply powers of the same base by adding the exponents.";
        } else if (topic == 1) {
          const int k = rng_.Between(1, 5);
          q.Stem = "The two shorter sides of a right-angled triangle are " + std::to_string(6 * k) +
                   " cm and " + std::to_string(8 * k) +
                   " cm. Calculate the length of the hypotenuse in cm.";
          // Sides 6k and 8k give a whole hypotenuse of 10k: k = 2 gives 12, 16 and 20 cm.
          q.Answers = {std::to_string(10 * k), std::to_string(10 * k) + " cm"};
          q.Explanation = "By Pythagoras: the square root of (" + std::to_string(36 * k * k) +
                          " + " + std::to_string(64 * k * k) + ") is " + std::to_string(10 * k) +
                          " cm.";
        } else {
          const int amount = 20 * rng_.Between(2, 20);
          const int pct = 5 * rng_.Between(1, 4);
          q.Stem = "Calculate " + std::to_string(pct) + "% of €" + std::to_string(amount) + ".";
          // amount × pct is the result in cents, and it is a multiple of 100 because amount is a
          // multiple of 20 and pct of 5. For example, 60 × 15 = 900 gives €9,00 and the bare 9
          // exactly.
          q.Answers = {Money(amount * pct), std::to_string(amount * pct / 100)};
          q.Explanation = std::to_string(pct) + "/100 × " + std::to_string(amount) + " = " +
                          Money(amount * pct) + ".";
        }
        // One in five maths short questions is stored as plain text, chosen by a draw here and not
        // by count.
        if (rng_.Between(1, 5) == 1) q.TextFormat = 0;
        break;
      case 4:
        if (topic == 0) {
          // With b = 3 and x = 4 the equation is 2(x + 3) = 14 and the options are 6, 8, 4, 3 and
          // 7; blanks 1 to 3 take the first three options in order.
          q.Stem = "Complete the solution of 2(x + " + std::to_string(b) +
                   ") = " + std::to_string(2 * (x + b)) +
                   ":\n"
                   "# 2x + ........ (1) = " +
                   std::to_string(2 * (x + b)) +
                   "\n"
                   "# 2x = ........ (2)\n"
                   "# x = ........ (3)";
          q.Options = {std::to_string(2 * b), std::to_string(2 * x), std::to_string(x),
                       std::to_string(b), std::to_string(x + b)};
          q.BlankAnswers = {1, 2, 3};
          // Repeated values would make two choices the same; keep the blanks apart.
          if (2 * b == 2 * x || 2 * x == x || 2 * b == x) q.Options = {"2b", "2x", "x", "b"};
        } else if (topic == 1) {
          q.Stem =
              "In a right-angled triangle the side opposite the right angle is the "
              "........ (1). The theorem of ........ (2) states that its square equals the "
              "sum of the squares of the other two ........ (3).";
          q.Options = {"hypotenuse", "Pythagoras", "sides", "angles", "Euclid"};
          q.BlankAnswers = {1, 2, 3};
        } else {
          q.Stem =
              "Simple interest: I = P × ........ (1) × ........ (2), where P is the "
              "........ (3) amount.";
          q.Options = {"i", "n", "principal", "final", "discount"};
          q.BlankAnswers = {1, 2, 3};
          q.AnyOrder = false;
        }
        // About two in three cloze questions get split marks, drawn at random.
        q.SplitMarks = rng_.Between(0, 2) != 0;
        q.Explanation = "Check each step by substituting back.";
        break;
      case 5:
        if (topic == 0) {
          // b % 5 + 1 keeps the constant inside the brackets between 1 and 5.
          q.Stem = "Solve the equation and show **all** your working:\n" + std::to_string(a) +
                   "(x - " + std::to_string(b % 5 + 1) +
                   ") = " + std::to_string(a * (x - (b % 5 + 1))) + " + x";
          const int lhs = a * (b % 5 + 1), rhsConst = a * (x - (b % 5 + 1));
          q.ModelAnswer = std::to_string(a) + "x - " + std::to_string(lhs) + " = " +
                          std::to_string(rhsConst) + " + x\n" + std::to_string(a - 1) +
                          "x = " + std::to_string(rhsConst + lhs) + "\nx = " + std::to_string(x);
          q.Marks = 4;
        } else if (topic == 1) {
          q.Stem =
              "Use the diagram of triangle ABC in the addendum. Calculate the length of "
              "**BC**, showing all working.";
          // This answer is fixed and not drawn: 144 + 25 = 169, so BC is 13 cm.
          q.ModelAnswer = "BC² = AB² + AC² = 12² + 5² = 144 + 25 = 169\nBC = 13 cm";
          q.Marks = 4;
          q.GraphicID = res_.RightTriangle;
        } else {
          q.Stem =
              "Read //Shopping in Lisbon// in the addendum. How much money did Thandi have "
              "left at the end of the week? Show all working.";
          q.ModelAnswer =
              "* Shirt: €45,00 - 10% = €40,50\n* Postcards: 2 × €1,20 = €2,40\n"
              "* Pastries: €7,50\n* Tram: 5 × €3,00 = €15,00\n"
              "Total spent: €65,40; money left: €150,00 - €65,40 = **€84,60**";
          q.Marks = 6;
          q.DocID = res_.Shopping;
        }
        q.Explanation = "Method marks are given even when the final answer is wrong.";
        // Grade 10 questions get the calculator remark; grades 8 and 9 get an empty remark.
        q.Remark = grade >= 10 ? "Learners may use a calculator." : "";
        break;
      case 6:
        if (topic == 0) {
          q.Stem = "Points P and Q are shown on the number line in the addendum.";
          q.Subs = {{"Write down the number at P.", "-3", 1},
                    {"Write down the number at Q.", "2", 1},
                    {"Calculate the distance between P and Q.", "2 - (-3) = 5", 2},
                    {"Which number lies halfway between P and Q?", "-0,5", 2}};
          // The answers are fixed, so they depend on the number-line picture in res_ matching
          // them.
          q.GraphicID = res_.NumberLine;
        } else if (topic == 1) {
          q.Stem = "Triangle ABC in the addendum has a right angle at A.";
          q.Subs = {{"Calculate BC.", "13 cm", 2},
                    {"Calculate the perimeter of the triangle.", "5 + 12 + 13 = 30 cm", 2},
                    {"Calculate the area of the triangle.", "½ × 5 × 12 = 30 cm²", 2}};
          q.GraphicID = res_.RightTriangle;
        } else {
          // The monthly amount grows with the grade: 20 × (grade - 6) gives €80 in grade 10 and
          // €40 in grade 8.
          q.Stem = "The pie chart in the addendum shows how Sipho uses his pocket money of €" +
                   std::to_string(20 * (grade - 6)) + " a month.";
          const int total = 20 * (grade - 6);
          // Money takes cents, so total × 25 cents is 25% of total euros: €20,00 of €80. Likewise
          // total × 5 is 5%, €4,00.
          q.Subs = {{"What percentage does he save?", "40%", 1},
                    {"How much does he spend on food?", Money(total * 25), 2},
                    {"How much more does he spend on data than on fun?", Money(total * 5), 2}};
          q.GraphicID = res_.PocketMoney;
        }
        q.Explanation = "Read the values from the addendum before calculating.";
        break;
    }
  }

  bool small_;
  // One generator serves the whole build, so every draw in any method shifts the draws after it.
  TRandom rng_;
  DemoBank bank_;
  // IDs of the demo resources, filled once by AddDemoResources and read when questions attach
  // pictures and documents.
  DemoResourceIDs res_;
  // Per-type question counters for MakeQuestion, indexed by type 1 to 6; index 0 is unused.
  int counter_[7] = {};
};

}  // namespace

// The exercise's ID is its position plus one, and it is filed under the subject category. The
// returned reference stays valid only until the next exercise is pushed.
DemoExercise& AddDemoExercise(DemoBank& bank, int subjectID, const std::string& name, int mode,
                              const std::string& markAlloc) {
  DemoExercise e;
  e.ExerciseID = int(bank.Exercises.size()) + 1;
  e.CategoryID = subjectID;
  e.Name = name;
  e.TestMode = mode;
  e.MarkAlloc = markAlloc;
  bank.Exercises.push_back(e);
  return bank.Exercises.back();
}

// Each call builds a fresh maker with the fixed seed, so calls with the same flag give the same
// bank.
DemoBank MakeDemoBank(bool small) {
  return TDemoBankMaker(small).Make();
}
