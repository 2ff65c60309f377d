// Que versões a poda guarda: as 20 mais novas, a mais nova de cada um dos
// últimos 31 dias e de cada um dos últimos 24 meses, e o limite de tamanho,
// que tira as mais velhas primeiro, menos a caminhada e a mais nova.
#include "app_versoes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// "2027-01-02 12:00" em UTC, em segundos desde 1970.
int64_t em_segundos(const std::string& data) {
  std::tm tm{};
  tm.tm_year = std::stoi(data.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(data.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(data.substr(8, 2));
  tm.tm_hour = std::stoi(data.substr(11, 2));
  tm.tm_min = std::stoi(data.substr(14, 2));
  return static_cast<int64_t>(timegm(&tm));
}

struct VersaoDoCaso {
  uint64_t ordem;
  std::string data;
  int64_t tamanho = 1;
};

struct CasoRetencao {
  std::string descricao;
  std::vector<VersaoDoCaso> versoes;  // da mais nova para a mais velha
  int64_t limite;
  uint64_t protegida_de, protegida_ate;
  std::vector<uint64_t> ficam;
};

// 25 versões do mesmo dia, das 11:35 às 11:59.
std::vector<VersaoDoCaso> vinte_e_cinco_de_hoje(uint64_t primeira) {
  std::vector<VersaoDoCaso> versoes;
  for (int i = 0; i < 25; ++i) {
    std::string minuto = std::to_string(59 - i);
    versoes.push_back({primeira - static_cast<uint64_t>(i), "2027-01-02 11:" + minuto});
  }
  return versoes;
}

std::vector<uint64_t> de_ate(uint64_t de, uint64_t ate) {
  std::vector<uint64_t> ordens;
  for (uint64_t ordem = de; ordem >= ate; --ordem) ordens.push_back(ordem);
  return ordens;
}

TEST(Retencao, AsMaisNovasOsDiasOsMesesEOTamanho) {
  setenv("TZ", "UTC", 1);
  tzset();
  const int64_t agora = em_segundos("2027-01-02 12:00");
  const int64_t muito = int64_t{1} << 40;
  std::vector<VersaoDoCaso> tres_anos = vinte_e_cinco_de_hoje(100);
  for (const VersaoDoCaso& versao : std::vector<VersaoDoCaso>{
           {75, "2027-01-01 23:00"},  // ontem: a mais nova do dia fica
           {74, "2027-01-01 08:00"},  // sai
           {73, "2026-12-03 10:00"},  // há 30 dias, o último que conta: fica
           {72, "2026-12-02 10:00"},  // há 31 dias, fora dos dias; dezembro já tem a 73: sai
           {71, "2026-11-20 10:00"},  // a mais nova de novembro fica
           {70, "2026-11-02 10:00"},  // sai
           {69, "2025-02-10 10:00"},  // fevereiro de 2025, o 24º mês para trás: fica
           {68, "2025-01-31 10:00"},  // janeiro de 2025, o 25º: sai
           {67, "2024-06-15 10:00"},  // há dois anos e meio: sai
           {66, "2024-01-02 10:00"},  // há três anos: sai
       })
    tres_anos.push_back(versao);
  std::vector<uint64_t> ficam_tres_anos = de_ate(100, 81);
  for (uint64_t ordem : {75, 73, 71, 69}) ficam_tres_anos.push_back(ordem);
  const CasoRetencao casos[] = {
      {"só as 20 mais novas de um dia", vinte_e_cinco_de_hoje(25), muito, 0, 0, de_ate(25, 6)},
      {"três anos", tres_anos, muito, 0, 0, ficam_tres_anos},
      // Cada uma de 10 bytes, num limite de 45: saem as mais velhas até caber.
      {"o tamanho",
       {{5, "2027-01-02 11:00", 10}, {4, "2027-01-02 10:00", 10}, {3, "2027-01-02 09:00", 10},
        {2, "2027-01-02 08:00", 10}, {1, "2027-01-02 07:00", 10}},
       45, 0, 0, {5, 4, 3, 2}},
      {"o tamanho poupa a caminhada",
       {{5, "2027-01-02 11:00", 10}, {4, "2027-01-02 10:00", 10}, {3, "2027-01-02 09:00", 10},
        {2, "2027-01-02 08:00", 10}, {1, "2027-01-02 07:00", 10}},
       25, 1, 2, {5, 2, 1}},
      {"a mais nova fica, mesmo grande demais", {{2, "2027-01-02 11:00", 100}, {1, "2027-01-02 10:00", 1}}, 10, 0,
       0, {2}},
  };
  for (const CasoRetencao& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::vector<Versao> versoes;
    for (const VersaoDoCaso& versao : caso.versoes)
      versoes.push_back({"", versao.ordem, em_segundos(versao.data), versao.tamanho});
    const std::vector<bool> ficam = escolher_as_que_ficam(versoes, agora, caso.limite, caso.protegida_de,
                                                          caso.protegida_ate);
    std::vector<uint64_t> ficaram;
    for (size_t i = 0; i < versoes.size(); ++i)
      if (ficam.at(i)) ficaram.push_back(versoes[i].ordem);
    EXPECT_EQ(ficaram, caso.ficam);
  }
}

}  // namespace
