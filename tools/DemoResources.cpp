// Pictures and text passages of the demo resource pool.
#include <cmath>
#include <string>

#include "DemoContent.h"
#include "Encoding.h"
#include "Pictures.h"
#include "Rtf.h"
#include "ZLib.h"

namespace {

// FileIDs come from the database's generator, one after the other from 1, so an entry's
// FileID is known before the pool stores it.
int AddPicture(DemoBank& bank, const std::string& name, std::unique_ptr<TGraphic> picture) {
  // The FileID is the number of entries already in the pool plus one, taken before the push. With
  // an empty pool the first picture gets 1 and the tenth gets 10. This matches the pool's own
  // numbering only while entries are appended in order and none is removed, so the order of calls
  // in AddDemoResources fixes each ID.
  DemoResource r;
  r.FileID = int(bank.Resources.size()) + 1;
  r.Name = name;
  // The unique_ptr converts into the shared_ptr<const TGraphic> field, so the entry owns the
  // picture from here on and the caller's pointer is left empty.
  r.Picture = std::move(picture);
  bank.Resources.push_back(std::move(r));
  return bank.Resources.back().FileID;
}

// Numbers entries the same way as AddPicture and draws on the same vector, so pictures and
// passages share one run of FileIDs. The entry's Picture stays null, which is how AddEdgeExercise
// tells a passage from a graphic when it picks its figure.
int AddDocument(DemoBank& bank, const std::string& name, const std::string& markup) {
  DemoResource r;
  r.FileID = int(bank.Resources.size()) + 1;
  r.Name = name;
  r.Passage = markup;
  bank.Resources.push_back(std::move(r));
  return bank.Resources.back().FileID;
}

// A 16-colour palette for the drawn diagrams: white, black, greys and clear colours.
const std::vector<uint32_t> kPalette = {0xFFFFFF, 0x000000, 0x808080, 0xC0C0C0, 0x1F5FBF, 0x3FA03F,
                                        0xD03030, 0xF0C020, 0x8FC8F0, 0x7A4A1E, 0xE8D8B0, 0x206020,
                                        0xF08020, 0x9040A0, 0xF0F0E0, 0x404040};
// The enumerators count from 0 in the order of kPalette, so each one names its index there: White
// is 0, the first entry, and Dark is 15, the last. A new colour must go at the same position in
// both lists. TCanvas8 drawings pass these indices, while TCanvas24 drawings pass RGB values.
enum : uint8_t {
  White,
  Black,
  Grey,
  Silver,
  Blue,
  Green,
  Red,
  Yellow,
  Sky,
  Brown,
  Sand,
  Forest,
  Orange,
  Purple,
  Paper,
  Dark
};

std::unique_ptr<TGraphic> RainfallChart() {
  // Monthly rainfall of a winter-rainfall city (mm).
  const int rain[12] = {15, 17, 20, 41, 69, 93, 82, 77, 40, 30, 14, 17};
  // An 8-bit canvas drawn with kPalette indices, and MakeBitmap8 gets the same kPalette. The plot
  // area runs from x 40 to 290, and from y 20 down to the baseline at 170.
  TCanvas8 c(300, 200, White);
  c.Line(40, 20, 40, 170, Black, 2);
  c.Line(40, 170, 290, 170, Black, 2);
  for (int v = 0; v <= 100; v += 20) {
    // Maps 0-100 mm onto the 140 pixels above the baseline: v = 20 gives 170 - 28 = 142 and v =
    // 100 gives 30, the top of the axis. Integer division shortens each height, so rows round
    // towards the baseline.
    const int y = 170 - v * 140 / 100;
    c.Line(36, y, 40, y, Black);
    // The label's x steps left as the number gains digits (26 for one digit, 20 for two, 14 for
    // 100), so the labels end at about the same place left of the tick at x 36.
    c.Text(v < 100 ? (v < 10 ? 26 : 20) : 14, y - 3, std::to_string(v), Black);
    // No grid line at 0, where the x axis already lies.
    if (v > 0) c.Line(42, y, 288, y, Silver);
  }
  const char* months = "JFMAMJJASOND";
  for (int m = 0; m < 12; ++m) {
    // Bars are 14 pixels wide on a 20-pixel pitch. December, m = 11, spans x 266-280, inside the
    // end of the grid lines at 288.
    const int x = 46 + m * 20;
    // Bar height uses the same scale as the axis: June's 93 mm gives 93 * 140 / 100 = 130, so that
    // bar's top sits at y 40.
    c.FillRect(x, 170 - rain[m] * 140 / 100, x + 14, 170, Blue);
    c.Text(x + 4, 176, std::string(1, months[m]), Black);
  }
  c.Text(60, 4, "RAINFALL (MM)", Dark);
  return MakeBitmap8(c, kPalette);
}

std::unique_ptr<TGraphic> TemperatureGraph() {
  const int temp[12] = {28, 28, 27, 26, 24, 23, 23, 23, 23, 24, 25, 27};  // degrees C
  const int low[12] = {21, 21, 20, 18, 14, 11, 11, 12, 15, 17, 18, 20};
  // A 24-bit canvas, so the colours in this drawing are RGB values, not kPalette indices.
  TCanvas24 c(320, 200, 0xFFFFF8);
  c.Line(40, 20, 40, 170, 0x000000, 2);
  c.Line(40, 170, 310, 170, 0x000000, 2);
  for (int v = 0; v <= 30; v += 5) {
    // 30 degrees span the 140 pixels: v = 5 gives 170 - 700 / 30 = 170 - 23 = 147, and v = 30
    // gives 30.
    const int y = 170 - v * 140 / 30;
    c.Text(v < 10 ? 26 : 20, y - 3, std::to_string(v), 0x000000);
    if (v > 0) c.Line(42, y, 308, y, 0xDDDDDD);
  }
  // Draws one series: a dot for each month at x = 52 + 22 m (294 for December) and, from the
  // second month on, a line back to the previous month's point. That point is recomputed with the
  // same formula, so each line's ends meet the dots.
  auto plot = [&](const int* series, uint32_t colour) {
    for (int m = 0; m < 12; ++m) {
      const int x = 52 + m * 22, y = 170 - series[m] * 140 / 30;
      c.Disc(x, y, 3, colour);
      if (m > 0) c.Line(52 + (m - 1) * 22, 170 - series[m - 1] * 140 / 30, x, y, colour, 2);
    }
  };
  plot(temp, 0xD03030);
  plot(low, 0x2050C0);
  const char* months = "JFMAMJJASOND";
  for (int m = 0; m < 12; ++m) c.Text(50 + m * 22, 178, std::string(1, months[m]), 0x000000);
  c.Text(70, 4, "TEMPERATURE (C)", 0x000000);
  return MakeBitmap24(c);
}

std::unique_ptr<TGraphic> RightTriangle() {
  TCanvas8 c(240, 180, White);
  const int ax = 30, ay = 150, bx = 210, by = 150, cx = 30, cy = 30;
  c.Line(ax, ay, bx, by, Black, 2);
  c.Line(ax, ay, cx, cy, Black, 2);
  c.Line(cx, cy, bx, by, Black, 2);
  c.Line(ax, ay - 14, ax + 14, ay - 14, Black);  // right-angle mark
  c.Line(ax + 14, ay - 14, ax + 14, ay, Black);
  c.Text(ax - 12, ay + 8, "A", Red, 2);
  c.Text(bx + 6, by + 4, "B", Red, 2);
  c.Text(cx - 14, cy - 12, "C", Red, 2);
  c.Text(110, 160, "12 CM", Blue);
  c.Text(2, 86, "5 CM", Blue);
  return MakeBitmap8(c, kPalette);
}

std::unique_ptr<TGraphic> PocketMoneyPie() {
  // Shares of a learner's monthly pocket money, in per cent.
  const int share[4] = {40, 25, 20, 15};
  const uint32_t colour[4] = {0x2E7D32, 0x1565C0, 0xF9A825, 0xC62828};
  TCanvas24 c(260, 200, 0xFFFFFF);
  const double kPi = 3.14159265358979;
  // Scans the 161 x 161 square around the centre and keeps only the points within radius 80.
  for (int y = -80; y <= 80; ++y)
    for (int x = -80; x <= 80; ++x) {
      if (x * x + y * y > 80 * 80) continue;
      // atan2 returns (-pi, pi], and adding pi/2 gives the point (0, -80) angle 0 and the point
      // (80, 0) angle pi/2, so pct is 0 at the first and 25 at the second. The next line lifts
      // negative angles by 2 pi, which leaves a in [0, 2 pi).
      double a = std::atan2(double(y), double(x)) + kPi / 2;
      if (a < 0) a += 2 * kPi;
      const double pct = a / (2 * kPi) * 100;
      int slice = 0, sum = share[0];
      while (slice < 3 && pct >= sum) sum += share[++slice];
      c.Plot(100 + x, 100 + y, colour[slice]);
    }
  // Radius 81, one beyond the filled radius, outlines the disc without covering it.
  c.Circle(100, 100, 81, 0x000000);
  const char* label[4] = {"SAVE 40%", "FOOD 25%", "DATA 20%", "FUN 15%"};
  for (int i = 0; i < 4; ++i) {
    // Legend swatches are 10 pixels square and 25 pixels apart, in the same order as share, colour
    // and label.
    c.FillRect(190, 50 + i * 25, 200, 60 + i * 25, colour[i]);
    c.Text(204, 52 + i * 25, label[i], 0x000000);
  }
  return MakeBitmap24(c);
}

std::unique_ptr<TGraphic> Circuit() {
  TCanvas8 c(260, 180, White);
  c.Line(30, 40, 230, 40, Black, 2);
  c.Line(230, 40, 230, 150, Black, 2);
  c.Line(230, 150, 30, 150, Black, 2);
  c.Line(30, 150, 30, 40, Black, 2);
  // Cell on the left side.
  c.FillRect(20, 85, 41, 105, White);
  c.Line(18, 88, 42, 88, Black, 2);
  c.Line(24, 100, 36, 100, Black, 3);
  // Two bulbs on top and one switch at the bottom.
  for (int x : {90, 170}) {
    // Each bulb is a filled disc, an outline and a cross, centred on the top wire at y 40.
    c.Disc(x, 40, 14, Yellow);
    c.Circle(x, 40, 14, Black);
    c.Line(x - 9, 31, x + 9, 49, Black);
    c.Line(x - 9, 49, x + 9, 31, Black);
  }
  // Blanks the bottom wire between the switch contacts at x 120 and 150. The lever from (120, 150)
  // ends at (146, 136), above the wire, so the switch is drawn open.
  c.FillRect(120, 145, 150, 156, White);
  c.Disc(120, 150, 3, Black);
  c.Disc(150, 150, 3, Black);
  c.Line(120, 150, 146, 136, Black, 2);
  c.Text(2, 110, "CELL", Red);
  c.Text(78, 62, "L1", Red);
  c.Text(158, 62, "L2", Red);
  c.Text(118, 160, "S", Red, 2);
  return MakeBitmap8(c, kPalette);
}

std::unique_ptr<TGraphic> ContourMap() {
  TCanvas8 c(280, 200, Paper);
  // Two hills: the height at each point decides the contour band.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 280; ++x) {
      // Two Gaussian hills, 400 m centred at (90, 90) and 300 m at (200, 120). At (90, 90) the
      // second hill adds only 300 * exp(-13000 / 1800), well under 1 m, so the first peak stays
      // near 400.
      const double h1 = 400 * std::exp(-((x - 90.0) * (x - 90.0) + (y - 90.0) * (y - 90.0)) / 2500);
      const double h2 =
          300 * std::exp(-((x - 200.0) * (x - 200.0) + (y - 120.0) * (y - 120.0)) / 1800);
      const double h = h1 + h2;
      // band counts the whole 50 m intervals below h, and frac is the part above the last one.
      // frac < 0.06 keeps points within 3 m above a multiple of 50, and these form the contour
      // lines: h = 152 gives band 3 and frac 0.04, so that point is brown. band > 0 leaves out the
      // zero level. Points below 20 m are Sky, and all others keep the Paper background.
      const int band = int(h / 50);
      const double frac = h / 50 - band;
      if (band > 0 && frac < 0.06)
        c.Plot(x, y, Brown);
      else if (h < 20)
        c.Plot(x, y, Sky);
    }
  // X and Y sit beside the two summits, near (90, 90) and (200, 120).
  c.Text(84, 84, "X", Red, 2);
  c.Text(196, 114, "Y", Red, 2);
  c.Text(8, 186, "CONTOUR INTERVAL 50 M", Dark);
  return MakeBitmap8(c, kPalette);
}

std::unique_ptr<TGraphic> NumberLine() {
  TCanvas8 c(320, 80, White);
  c.Line(10, 40, 310, 40, Black, 2);
  for (int i = -5; i <= 5; ++i) {
    // Ticks are 28 pixels apart and centred on 160: -5 sits at x 20 and 5 at x 300.
    const int x = 160 + i * 28;
    c.Line(x, 34, x, 46, Black, 2);
    const std::string t = std::to_string(i);
    // Shifts each label left by 3 pixels for each character, so "-5" moves 6 left and "3" moves 3.
    c.Text(x - 3 * int(t.size()), 52, t, Black);
  }
  // P marks -3 (x 76) and Q marks 2 (x 216), by the tick formula.
  c.Disc(160 - 3 * 28, 40, 5, Red);
  c.Disc(160 + 2 * 28, 40, 5, Blue);
  c.Text(160 - 3 * 28 - 3, 18, "P", Red);
  c.Text(160 + 2 * 28 - 3, 18, "Q", Blue);
  return MakeBitmap8(c, kPalette);
}

// The route of a school tour: Paris, Geneva, Zurich and Rome on an outline of land and sea.
std::unique_ptr<TGraphic> TourMap() {
  TCanvas8 c(300, 240, Sky);
  // Land: everything above a wavy coast, with a peninsula reaching south.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 300; ++x) {
      // Land is everything above a coast at y = 150 + 12 sin(0.05 x), which swings between 138 and
      // 162.
      const bool mainland = y < 150 + int(12 * std::sin(x * 0.05));
      // The peninsula lies right of x 170 and above y 230. Its right edge moves out one pixel
      // every three rows below 150, and its left edge moves in one pixel per row. At y 200 it
      // covers x 201-230.
      const bool peninsula = x > 170 && x < 215 + (y - 150) / 3 && y < 230 && x > 150 + (y - 150);
      if (mainland || peninsula) c.Plot(x, y, Sand);
    }
  struct City {
    int x, y;
    const char* name;
  };
  // Rome at (205, 185) lies inside the peninsula, which spans x 186-225 on that row.
  const City cities[] = {
      {60, 40, "PARIS"}, {140, 95, "GENEVE"}, {170, 70, "ZURICH"}, {205, 185, "ROME"}};
  // Joins each city to the next in the array, three segments for four cities, so the array order
  // is the route.
  for (int i = 0; i + 1 < 4; ++i)
    c.Line(cities[i].x, cities[i].y, cities[i + 1].x, cities[i + 1].y, Red, 2);
  for (const City& city : cities) {
    // Dots and names come after the route lines, so they are drawn over them.
    c.Disc(city.x, city.y, 4, Black);
    c.Text(city.x + 7, city.y - 3, city.name, Dark);
  }
  c.Text(8, 226, "TOUR ROUTE", Dark);
  return MakeBitmap8(c, kPalette);
}

uint32_t Rgb(double r, double g, double b) {
  // Clamps each channel to 0-255, truncates it, then packs red, green and blue into one value:
  // Rgb(300, -5, 128.7) gives 255 << 16 | 0 << 8 | 128.
  auto clamp = [](double v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

// A flat-topped mountain over a bay under a clear sky.
std::unique_ptr<TGraphic> MountainPhoto() {
  TCanvas24 c(360, 240, 0);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 360; ++x) {
      // ridge is the row where the sky ends. It grows by up to 72 rows towards x 0 and by 1.1 per
      // column past x 290, so the mountain falls away at both ends and is flat between them. At x
      // 0 it is 70 + 72 = 142.
      const double ridge = 70 + 6 * std::sin(x * 0.09) + (x < 60 ? (60 - x) * 1.2 : 0) +
                           (x > 290 ? (x - 290) * 1.1 : 0);
      // Texture of at most 8 either way. It is added to the rock and vegetation channels and to
      // the water's green channel, never to the sky.
      const double noise = 8 * std::sin(x * 0.37 + y * 0.21) * std::sin(y * 0.13);
      // Rows fall into four bands: sky above the ridge, rock down to 170, vegetation from 170 to
      // 190, and water from 190. In each band with a gradient, t runs from 0 at the top of the
      // band towards 1 at its bottom.
      if (y < ridge) {
        const double t = y / ridge;
        c.Plot(x, y, Rgb(90 + 90 * t, 150 + 70 * t, 230 + 20 * t));
      } else if (y < 170) {
        const double t = (y - ridge) / (170 - ridge);
        c.Plot(x, y, Rgb(110 - 40 * t + noise, 105 - 20 * t + noise, 90 - 30 * t + noise));
      } else if (y < 190) {
        c.Plot(x, y, Rgb(60 + noise, 120 + noise, 50 + noise));
      } else {
        const double t = (y - 190) / 50.0;
        c.Plot(x, y, Rgb(30 + 20 * t, 90 + 40 * t + noise, 150 + 40 * t));
      }
    }
  return MakeJpeg(c, false);
}

// Plant cells under a microscope, as a grayscale photograph.
std::unique_ptr<TGraphic> CellsPhoto() {
  TCanvas24 c(240, 180, 0);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x) {
      // Cells are 48 x 36 pixels, and each column of cells is shifted down 12 rows from the one
      // before, so walls don't line up across columns. At x 100 (column 2), row 0 lies 24 rows
      // into a cell.
      const int cx = x % 48, cy = (y + (x / 48) * 12) % 36;
      // The first 3 pixels of each cell along x and along y form the wall, so walls are 3 pixels
      // thick between neighbours.
      const bool wall = cx < 3 || cy < 3;
      const double dx = cx - 26.0, dy = cy - 18.0;
      // A nucleus within radius sqrt(30), about 5.5 pixels, of the point (26, 18) in each cell.
      const bool nucleus = dx * dx + dy * dy < 30;
      const double grain = 12 * std::sin(x * 0.7) * std::cos(y * 0.5);
      // Wall 60, nucleus 90, and the rest 200 with a ripple of up to 12. The three channels are
      // equal, so every pixel is grey.
      const double v = wall ? 60 : nucleus ? 90 : 200 + grain;
      c.Plot(x, y, Rgb(v, v, v));
    }
  return MakeJpeg(c, true);
}

}  // namespace

// Fills bank.Resources and returns the FileIDs by role.
DemoResourceIDs AddDemoResources(DemoBank& bank) {
  // The order of the calls below fixes the FileIDs. Starting from an empty pool, the ten pictures
  // take 1-10 and the five passages take 11-15. Reordering them changes which ID each role gets,
  // so callers read the IDs from the returned struct.
  DemoResourceIDs ids;
  ids.RainfallChart =
      AddPicture(bank, "Geography\\Graphs\\Monthly rainfall, Cape Town", RainfallChart());
  ids.TemperatureGraph =
      AddPicture(bank, "Geography\\Graphs\\Temperatures in Durban", TemperatureGraph());
  ids.ContourMap = AddPicture(bank, "Geography\\Maps\\Contour map of two hills", ContourMap());
  ids.MountainPhoto =
      AddPicture(bank, "Geography\\Photographs\\Table Mountain from the bay", MountainPhoto());
  ids.TourMap = AddPicture(bank, "Geography\\Maps\\Route of the school tour", TourMap());
  ids.RightTriangle = AddPicture(bank, "Mathematics\\Right-angled triangle ABC", RightTriangle());
  ids.PocketMoney = AddPicture(bank, "Mathematics\\Pocket money pie chart", PocketMoneyPie());
  ids.NumberLine = AddPicture(bank, "Mathematics\\Number line with P and Q", NumberLine());
  ids.Circuit = AddPicture(bank, "Science\\Circuit with two bulbs", Circuit());
  ids.CellsPhoto = AddPicture(bank, "Science\\Onion cells under a microscope", CellsPhoto());

  // Passages are stored as mark-up text. Characters outside ASCII, such as the euro sign and
  // accented letters, are written straight into these literals.
  ids.Lighthouse = AddDocument(
      bank, "English\\Passages\\The lighthouse keeper",
      "= The Lighthouse Keeper\n"
      "For thirty-one years **Elias Mokoena** kept the light at Cape Agulhas, the southernmost "
      "point of Africa, where the //Indian// and the //Atlantic// Oceans meet.\n"
      "Every evening he climbed the seventy-one steps, polished the great lens and lit the lamp. "
      "Ships passing in the dark relied on its beam, which could be seen thirty kilometres out "
      "to sea.\n"
      "In 1998 the light was automated. Elias was offered a flat in town, but he chose to stay in "
      "the keeper's cottage. \"The sea talks to me,\" he told a reporter. \"In town there is only "
      "traffic.\"\n"
      "Today the cottage is a small museum. Visitors can see:\n"
      "* his logbooks, written in neat pencil;\n"
      "* a brass telescope that belonged to his father;\n"
      "* photographs of the shipwrecks he saw from the tower.\n"
      "Entry costs R40 for adults and R20 for learners.");
  ids.Europe = AddDocument(
      bank, "Geography\\Passages\\A school tour of Europe",
      "= A School Tour of Europe\n"
      "Mrs Naidoo's Grade 10 class planned a twelve-day tour of **France**, **Switzerland** and "
      "**Italy**. The tour company quoted the following prices per learner:\n"
      "# Return flight Johannesburg - Paris: €640\n"
      "# Eleven nights in youth hostels: €385\n"
      "# Rail pass for all three countries: €210\n"
      "# Museum and entrance fees: €95\n"
      "The class visited the Musée du Louvre in Paris, walked beside the lake in Genève and saw "
      "the Colosseum in Rome. In Zürich they learnt that Switzerland uses the //Swiss franc//, "
      "not the euro.\n"
      "The exchange rate at the time was **R20,15** for one euro (€1).");
  ids.Karoo = AddDocument(
      bank, "Afrikaans\\Leesstukke\\Die Karoo",
      "= Die Karoo\n"
      "Die Karoo is 'n groot, droë halfwoestyn in die binneland van Suid-Afrika. Die naam kom "
      "van 'n Khoi-woord wat //dors// beteken.\n"
      "In die somer is dit baie warm, en in die winter sê die boere dat die ryp soos sneeu op die "
      "veld lê. Skape en bokke wei op die karige plantegroei.\n"
      "Besoekers kom na die Karoo vir:\n"
      "* die helder sterrehemel;\n"
      "* die stil, oop vlaktes;\n"
      "* die fossiele van reptiele wat miljoene jare oud is.\n"
      "Die dorpie **Sutherland** is bekend vir sy sterrewag, en dit is een van die koudste plekke "
      "in die land. Die ou kerk op Nieu-Bethesda is 'n geliefde besienswaardigheid.");
  ids.WaterCycle = AddDocument(
      bank, "Science\\Notes\\The water cycle",
      "= The Water Cycle\n"
      "Water moves continuously between the oceans, the air and the land. The main processes "
      "are:\n"
      "# **Evaporation**: the sun heats water in oceans, rivers and dams, and it changes into "
      "water vapour.\n"
      "# **Transpiration**: plants release water vapour through the stomata of their leaves.\n"
      "# **Condensation**: as the vapour rises it cools and forms tiny droplets: clouds.\n"
      "# **Precipitation**: the droplets join, become heavy and fall as rain, hail or snow.\n"
      "# **Run-off and infiltration**: water flows back to rivers and the sea, or soaks into the "
      "ground to become //groundwater//.\n"
      "The cycle is driven by energy from the **sun** and by **gravity**.");
  ids.Shopping = AddDocument(
      bank, "Mathematics\\Passages\\Shopping in Lisbon",
      "= Shopping in Lisbon\n"
      "Thandi spent a week in Lisbon with her aunt. She kept a record of what she bought:\n"
      "* a football shirt for €45,00;\n"
      "* two postcards at €1,20 each;\n"
      "* a box of //pastéis de nata// for €7,50;\n"
      "* a tram ticket for €3,00 every day for five days.\n"
      "The shop gave a **10% discount** on the football shirt. Thandi started the week with "
      "€150,00 in her purse.");
  return ids;
}
